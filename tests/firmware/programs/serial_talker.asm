; A program that talks on the serial line itself, at 9600 Bd (20 MHz
; crystal): a line of eight bytes every 10 ms or so, so the host's call
; meets a line in use.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        goto    main
        org     0x0004
        retfie
main:
        bsf     STATUS, RP0
        movlw   .129
        movwf   SPBRG
        movlw   (1 << TXEN) | (1 << BRGH)
        movwf   TXSTA
        bcf     TRISC, 6
        bcf     STATUS, RP0
        movlw   (1 << SPEN) | (1 << CREN)
        movwf   RCSTA
        cblock  0x20
        sent
        pause:2
        endc
line:
        movlw   8
        movwf   sent
byte:
        btfss   PIR1, TXIF
        goto    byte
        movlw   0x55
        movwf   TXREG
        decfsz  sent, f
        goto    byte
        clrf    pause
        movlw   .40
        movwf   pause + 1
wait:
        decfsz  pause, f
        goto    wait
        decfsz  pause + 1, f
        goto    wait
        goto    line
        end

; A program that talks on the serial line itself, at 9600 Bd (20 MHz
; crystal), without a pause: the host's call meets a busy line.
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
loop:
        btfss   PIR1, TXIF
        goto    loop
        movlw   0x55
        movwf   TXREG
        goto    loop
        end

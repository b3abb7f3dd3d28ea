; A skip at word 3 that skips word 4.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        bsf     STATUS, RP0
        clrf    TRISB
        bcf     STATUS, RP0
        btfsc   STATUS, RP0
        goto    0x0000          ; never taken
        movlw   0x33
        movwf   PORTB
loop:
        incf    PORTB, f
        goto    loop
        end

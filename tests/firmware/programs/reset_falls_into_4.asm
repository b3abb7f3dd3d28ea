; Code at 0 that runs on into 4 and beyond: no interrupts, no jump.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        clrf    PORTB
        bsf     STATUS, RP0
        clrf    TRISB
        bcf     STATUS, RP0
        movlw   0x01
loop:
        movwf   PORTB
        addwf   PORTB, w
        btfss   STATUS, Z
        goto    loop
        goto    0x0004
        end

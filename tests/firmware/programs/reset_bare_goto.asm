; A bare jump at 0, nothing in words 1-3.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        goto    main
        org     0x0010
main:
        bsf     STATUS, RP0
        clrf    TRISB
        bcf     STATUS, RP0
        movlw   0x5A
loop:
        movwf   PORTB
        xorlw   0xFF
        goto    loop
        end

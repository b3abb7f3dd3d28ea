; The usual C start-up: the page of main set, then a jump into page 1.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        movlw   high main
        movwf   PCLATH
        goto    main
        org     0x0004
        retfie
        org     0x0800
main:
        bsf     STATUS, RP0
        clrf    TRISB
        bcf     STATUS, RP0
loop:
        incf    PORTB, f
        goto    loop
        end

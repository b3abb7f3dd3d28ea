; Bank 1 selected in words 1-2; main writes TRISB there before it goes back.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        nop
        bsf     STATUS, RP0
        bcf     STATUS, RP1
        goto    main
        org     0x0004
        retfie
main:
        clrf    TRISB
        movlw   0x0F
        movwf   TRISD
        bcf     STATUS, RP0
loop:
        incf    PORTB, f
        movf    PORTB, w
        movwf   PORTD
        goto    loop
        end

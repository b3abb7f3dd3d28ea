; TMR0 interrupts from the first microseconds: every 256 cycles, handled
; at 0x0004 while main counts on PORTD.
        list    p=16f877
        include "p16f877.inc"
        org     0x0000
        goto    main
        nop
        nop
        nop
        org     0x0004
isr:
        incf    PORTB, f
        bcf     INTCON, T0IF
        retfie
main:
        bsf     STATUS, RP0
        clrf    TRISB
        clrf    TRISD
        movlw   b'10001000'     ; TMR0 on the instruction clock, no prescaler
        movwf   OPTION_REG
        bcf     STATUS, RP0
        clrf    TMR0
        movlw   (1 << GIE) | (1 << T0IE)
        movwf   INTCON
loop:
        incf    PORTD, f
        goto    loop
        end

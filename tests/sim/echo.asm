; echo.asm - the gpsim board module's own test program: a USART that answers
; every byte with that byte plus one, at a rate fixed when assembled (9600 Bd
; at 20 MHz by default), and flips RB0 with every byte it takes. After every
; reset it first sends '!'.
        include "p16f877.inc"
        errorlevel -302

#ifndef SPBRG_VALUE
#define SPBRG_VALUE .129        ; BRGH = 1: 20 MHz / (16 * 130) = 9615 Bd
#endif

        org     0x0000
        goto    main

main:
        banksel TRISC
        bcf     TRISC, 6        ; TX out (gpsim sends only with TRISC6 = 0)
        bsf     TRISC, 7        ; RX in
        bcf     TRISB, 0
        movlw   SPBRG_VALUE
        movwf   SPBRG
        movlw   (1 << TXEN) | (1 << BRGH)
        movwf   TXSTA
        banksel RCSTA
        movlw   (1 << SPEN) | (1 << CREN)
        movwf   RCSTA
        clrf    PORTB
        movlw   '!'
        movwf   TXREG
loop:
        btfsc   RCSTA, OERR     ; an overrun stops the receiver: restart it
        goto    overrun
        btfss   PIR1, RCIF
        goto    loop
        movf    RCREG, w
        addlw   1
wait_tx:
        btfss   PIR1, TXIF
        goto    wait_tx
        movwf   TXREG
        movlw   1
        xorwf   PORTB, f
        goto    loop
overrun:
        bcf     RCSTA, CREN
        bsf     RCSTA, CREN
        goto    loop

        __config _HS_OSC & _WDT_OFF & _PWRTE_ON & _BODEN_ON & _LVP_OFF & _CP_OFF
        end

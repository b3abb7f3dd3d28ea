; zavadec.asm - a STAND-IN for the bootloader image, not the bootloader.
; It has the shape of a full-chip image as brantok programs one into a fresh
; PIC16F877, so brantok's demo and tests have every kind of record to write:
;   program words   0x0000-0x0002 (reset jump) and 0x1E00- (the body),
;   data EEPROM     a few bytes from EEPROM address 0 (HEX byte address 0x4200),
;   ID locations    0x2000-0x2003 (HEX byte address 0x4000),
;   config word     0x2007 (HEX byte address 0x400E).
; Assemble with   gpasm -p16f877 -o zavadec.hex zavadec.asm
;
; The body only sets up the USART (9600 baud at 20 MHz), waits a moment for a
; byte, ignores it and hands over to the user program at 0x0003. It speaks no
; loader protocol.

        include "p16f877.inc"
        errorlevel -302         ; banksel takes care of the bank bits

        __config _HS_OSC & _WDT_OFF & _PWRTE_ON & _BODEN_ON & _LVP_OFF & _CPD_OFF & _WRT_ENABLE_ON & _DEBUG_OFF & _CP_OFF
        __idlocs 0x1234

        cblock  0x70            ; common RAM, reachable from every bank
        wait_low
        wait_high
        endc

; Reset: three words, then the user program's own code from 0x0003 on.
        org     0x0000
        movlw   high body
        movwf   PCLATH
        goto    body

; The top 512 words of program memory.
        org     0x1E00
body:
        banksel TXSTA
        movlw   .129            ; 20 MHz / (16 x (129 + 1)) = 9615 baud
        movwf   SPBRG
        movlw   b'00100100'     ; transmitter on, high speed
        movwf   TXSTA
        banksel RCSTA
        movlw   b'10010000'     ; serial port on, continuous receive
        movwf   RCSTA
        clrf    wait_low
        movlw   .40
        movwf   wait_high
listen:
        btfsc   PIR1, RCIF
        goto    heard
        decfsz  wait_low, f
        goto    listen
        decfsz  wait_high, f
        goto    listen
        goto    leave
heard:
        movf    RCREG, w        ; taken and dropped
leave:
        clrf    RCSTA           ; serial port off again
        clrf    PCLATH
        goto    0x0003

; Data EEPROM: a name and a version byte.
        org     0x2100
        de      "ZAVADEC", 0x01

        end

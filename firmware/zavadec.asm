; zavadec.asm - ZAVADEC, the serial bootloader for the PIC16F876/877 and
; PIC16F876A/877A that quilmet talks to.
;
; Memory map (program words):
;   0x0000-0x0002   reset jump to the bootloader (never written by it)
;   0x0003-0x1DFF   the user program; the bootloader hands over at 0x0003
;   0x1E00-0x1FFF   the bootloader; entry point 0x1E00
; An erased user area (0x3FFF = ADDLW 0xFF) runs straight on into 0x1E00, so a
; chip that holds only the bootloader keeps offering itself to a call.
;
; After a reset the bootloader listens on RX (RC7) for the call byte 0x80 for
; about 2.6 million instruction cycles (0.52 s at 20 MHz, 2.6 s at 4 MHz).
; The call byte holds the line low for exactly eight bit times (start bit and
; seven 0 bits); TMR1 times that at one count per instruction cycle and the
; baud rate generator is set from it, so any crystal from 4 to 20 MHz works
; without a rebuild. Once the next two call bytes have come through the USART
; at the new rate, the call is answered with 0xA5. Without a call the user
; program starts.
;
; Once called it serves the host's transactions (every byte the host sends is
; answered by one byte):
;   'R' lo hi 'G' 'G'    read a program word: 00, lo, hi, word low, word high
;   'W' lo hi wl wh 'G'  write a program word: 00, lo, hi, wl, wh, result
;   'e' a 'G'            read a data EEPROM byte: 00, a, the byte
;   'E' a v 'G'          write a data EEPROM byte: 00, a, v, result
;   'Q'                  00, then the user program starts
; A write's result is sent once the cell (on the A parts its whole block of
; four words) has been written and read back:
;   0x00 written, 0x01 refused (words 0-2, 0x1E00 and above), 0x02 the cell
;   does not read back what was written.
; A byte other than 'G' where 'G' belongs ends the transaction without a reply.
; Within a transaction a byte must follow the previous one within 786432
; instruction cycles (0.16 s at 20 MHz, 0.79 s at 4 MHz), less than the host's
; one second, or the bootloader drops the transaction and waits for a command.
; Bytes with framing errors and receive overruns end a transaction likewise.
; Between transactions other bytes are ignored, but 16 in a row that are no
; command letter mean the call was taken from other traffic: the user program
; starts.
;
; The PIC16F876A/877A program their flash in aligned blocks of four words
; (the fourth write erases and programs the block from four latches), the
; PIC16F876/877 one word at a time. The bootloader tells them apart by bit 6
; of ADCON1 (ADCS2, which only the A parts have) and writes a word on the A
; parts by reading its block, replacing the word and writing all four.
;
; Assemble with   gpasm -o zavadec.hex zavadec.asm
; The image runs unchanged on all four chips.

        list    p=16f877
        include "p16f877.inc"
        errorlevel -302         ; banks are selected by hand, see each access
        errorlevel -306         ; the page is set by hand before every jump out

; HS oscillator, watchdog off, power-up timer on, brown-out reset on,
; low-voltage programming off, program memory writable through EECON, no code
; or data protection: 0x3F72.
        __config _HS_OSC & _WDT_OFF & _PWRTE_ON & _BODEN_ON & _LVP_OFF & _CPD_OFF & _WRT_ENABLE_ON & _DEBUG_OFF & _CP_OFF
        __idlocs 0x0001         ; version 1

LOADER          equ     0x1E00  ; first word of the bootloader
USER_START      equ     0x0003  ; where the user program takes over
CALL_BYTE       equ     0x80
CALL_ANSWER     equ     0xA5
ACK             equ     0x00
REFUSED         equ     0x01
NOT_WRITTEN     equ     0x02
WINDOW_UNITS    equ     .40     ; call window in TMR0 overflows (65536 cycles)
CALL_CHECKS     equ     2       ; call bytes received at the measured rate
JUNK_LIMIT      equ     .16     ; bytes in a row that are no command: no host
TIMEOUT_UNITS   equ     .3      ; inter-byte time-out in TMR1 (1:4) overflows

        cblock  0x70            ; common RAM, reachable from every bank
        adr_lo                  ; address of the transaction
        adr_hi
        dat_lo                  ; value written or read
        dat_hi
        flags
        window                  ; call window count-down
        count0                  ; loop counters
        count1
        count2
        junk                    ; bytes in a row that were no command letter
        period_lo               ; the call byte's low time in cycles
        period_hi
        units                   ; time-out count-down
        differs                 ; bits that did not read back after a flash write
        endc
BLOCK_WRITE     equ     0       ; flags: flash is written in 4-word blocks

        cblock  0x110           ; bank 2, next to EEDATA/EEADR
        block:8                 ; the flash words being rewritten, low byte first
        endc

; Bank selection by hand: STATUS RP1:RP0. RP1 is 0 everywhere but in the
; EEPROM and flash routines, which leave through bank0; elsewhere banks 0 and
; 1 are switched by RP0 alone.
bank0   macro
        bcf     STATUS, RP0
        bcf     STATUS, RP1
        endm
bank2   macro
        bcf     STATUS, RP0
        bsf     STATUS, RP1
        endm

; Receives a byte of a transaction into W, or ends the transaction.
receive_or_idle macro
        call    receive_timed
        btfss   STATUS, C
        goto    idle
        endm

; ---------------------------------------------------------------------------
; Reset: words 0-2. A GOTO reaches only 2K words, so PCLATH comes first.
        org     0x0000
        movlw   high LOADER
        movwf   PCLATH
        goto    start

; ---------------------------------------------------------------------------
        org     LOADER
start:
        movlw   high LOADER     ; entered from anywhere: page first
        movwf   PCLATH
        clrf    INTCON          ; no interrupts while the bootloader runs
        clrf    STATUS          ; bank 0
        clrf    T1CON
        clrf    RCSTA
        bsf     STATUS, RP0     ; bank 1
        bsf     TRISC, 7        ; RX an input; TX stays an input until the USART drives it
        bsf     TRISC, 6
        clrf    TXSTA
        ; Which family: bit 6 of ADCON1 (ADCS2) exists on the A parts only.
        clrf    flags
        movf    ADCON1, w
        movwf   period_lo       ; kept to be put back
        iorlw   0x40
        movwf   ADCON1
        btfsc   ADCON1, 6
        bsf     flags, BLOCK_WRITE
        movf    period_lo, w
        movwf   ADCON1
        ; The window is timed by TMR0 (prescaler 1:256) whatever arrives.
        clrwdt
        movlw   b'11010111'     ; TMR0 on the instruction clock, prescaler to it, 1:256
        movwf   OPTION_REG
        bcf     STATUS, RP0     ; bank 0
        clrf    TMR0
        bcf     INTCON, T0IF
        movlw   WINDOW_UNITS
        movwf   window

; The call window. The line must be seen high first: the falling edge that
; follows is then the start bit of a byte, not the middle of one.
listen:
        clrf    T1CON           ; TMR1 stopped at 0, 1:1
        clrf    TMR1L
        clrf    TMR1H
        bcf     PIR1, TMR1IF
wait_high:
        btfsc   PORTC, 7
        goto    wait_fall
        btfss   INTCON, T0IF
        goto    wait_high
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    wait_high
        goto    hand_over
wait_fall:                      ; 5 cycles a pass
        btfss   PORTC, 7
        goto    measure
        btfss   INTCON, T0IF
        goto    wait_fall
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    wait_fall
        goto    hand_over

; Times the low part of the byte, sampling every 5 cycles as on the way in.
; Longer than 65535 cycles is no call byte at any rate of interest.
measure:
        bsf     T1CON, TMR1ON
measure_low:
        btfsc   PIR1, TMR1IF
        goto    not_called
        btfss   PORTC, 7
        goto    measure_low
        bcf     T1CON, TMR1ON

; 8 bit times = N cycles = 2 x Fosc / baud. With BRGH = 1 the divisor
; SPBRG + 1 = Fosc / (16 x baud) = N / 32, with BRGH = 0 it is N / 128.
; Both are rounded to the nearest; BRGH = 1 is taken whenever SPBRG fits.
        movf    TMR1L, w
        movwf   period_lo
        movf    TMR1H, w
        movwf   period_hi
        btfsc   period_hi, 7    ; N >= 32768: slower than any rate of interest
        goto    not_called
        movlw   .16             ; N + 16 (no carry out of bit 15 below 32768)
        addwf   TMR1L, f
        btfsc   STATUS, C
        incf    TMR1H, f
        movlw   .5
        call    shift_timer_right
        call    timer_minus_one ; TMR1H:TMR1L = round(N / 32) - 1
        movf    TMR1H, f
        btfss   STATUS, Z
        goto    low_speed
        movf    TMR1L, w        ; fits: BRGH = 1
        bsf     STATUS, RP0     ; bank 1
        movwf   SPBRG
        movlw   (1 << TXEN) | (1 << BRGH)
        movwf   TXSTA
        bcf     STATUS, RP0     ; bank 0
        goto    check_call
low_speed:
        movf    period_lo, w
        movwf   TMR1L
        movf    period_hi, w
        movwf   TMR1H
        movlw   .64             ; N + 64
        addwf   TMR1L, f
        btfsc   STATUS, C
        incf    TMR1H, f
        movlw   .7
        call    shift_timer_right
        call    timer_minus_one ; round(N / 128) - 1
        movf    TMR1H, f
        btfss   STATUS, Z       ; also when N was too short (divisor 0 wrapped)
        goto    not_called
        movf    TMR1L, w
        bsf     STATUS, RP0     ; bank 1
        movwf   SPBRG
        movlw   (1 << TXEN)
        movwf   TXSTA
        bcf     STATUS, RP0     ; bank 0

; The receiver is started while the line is high, between two call bytes;
; the next two call bytes must then arrive whole and right at the new rate.
; (Other traffic can pass the test: a single low bit followed by a high one
; reads as 0x80 at eight times its rate. The junk count in "idle" ends such
; a false call.)
check_call:
        clrf    TMR1L
        clrf    TMR1H
        bcf     PIR1, TMR1IF
        bsf     T1CON, TMR1ON
check_high:
        btfsc   PIR1, TMR1IF
        goto    not_called
        btfss   PORTC, 7
        goto    check_high
        movlw   (1 << SPEN) | (1 << CREN)
        movwf   RCSTA
        bsf     STATUS, RP0     ; bank 1
        bcf     TRISC, 6        ; TX driven (gpsim needs it; real chips do not mind)
        bcf     STATUS, RP0     ; bank 0
        movlw   CALL_CHECKS
        movwf   count0
; The window runs on while the call bytes are awaited: traffic that only
; looks like the start of a call cannot hold the user program back.
check_byte:
        btfsc   RCSTA, OERR
        goto    not_called
        btfsc   PIR1, RCIF
        goto    check_got
        btfss   INTCON, T0IF
        goto    check_byte
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    check_byte
        goto    hand_over
check_got:
        btfsc   RCSTA, FERR
        goto    check_bad
        movf    RCREG, w
        xorlw   CALL_BYTE
        btfss   STATUS, Z
        goto    not_called
        decfsz  count0, f
        goto    check_byte
        movlw   CALL_ANSWER
        call    send
        clrf    junk
        goto    idle

; Not a call byte at the measured rate: USART off again, listen on.
check_bad:
        movf    RCREG, w        ; the byte and its framing error are dropped
not_called:
        bsf     STATUS, RP0     ; bank 1
        bsf     TRISC, 6        ; TX released before the port pin takes it over
        clrf    TXSTA
        bcf     STATUS, RP0     ; bank 0
        clrf    RCSTA
        goto    listen

; ---------------------------------------------------------------------------
; Called: wait for a command letter, as long as it takes. A host sends
; none but a few late call bytes or the rest of an abandoned transaction
; between its commands; a long run of other bytes or framing errors means
; the call was taken from other traffic, and the user program starts.
idle:
        bank0
        btfsc   RCSTA, OERR
        call    restart_receiver
        btfss   PIR1, RCIF
        goto    idle
        btfsc   RCSTA, FERR
        goto    idle_drop
        movf    RCREG, w
        xorlw   'R'
        btfsc   STATUS, Z
        goto    read_word
        xorlw   'R' ^ 'W'
        btfsc   STATUS, Z
        goto    write_word
        xorlw   'W' ^ 'e'
        btfsc   STATUS, Z
        goto    read_eeprom
        xorlw   'e' ^ 'E'
        btfsc   STATUS, Z
        goto    write_eeprom
        xorlw   'E' ^ 'Q'
        btfsc   STATUS, Z
        goto    quit
        goto    idle_junk       ; anything else (late call bytes too): no reply
idle_drop:
        movf    RCREG, w        ; the byte and its framing error are dropped
idle_junk:
        incf    junk, f
        movlw   JUNK_LIMIT
        xorwf   junk, w
        btfsc   STATUS, Z
        goto    hand_over
        goto    idle

; 'R' lo hi 'G' 'G'
read_word:
        call    acknowledge
        call    receive_address
        call    receive_go
        call    flash_read_address
        movf    dat_lo, w
        call    send
        call    receive_go
        movf    dat_hi, w
        call    send
        goto    idle

; 'W' lo hi wl wh 'G'
write_word:
        call    acknowledge
        call    receive_address
        receive_or_idle
        movwf   dat_lo
        call    send
        receive_or_idle
        movwf   dat_hi
        call    send
        call    receive_go
        movlw   0x3F            ; program words have 14 bits
        andwf   dat_hi, f
        call    check_user_address
        movlw   REFUSED
        btfss   STATUS, C
        goto    send_result
        call    flash_write_word
        movlw   ACK
        movf    differs, f
        btfss   STATUS, Z
        movlw   NOT_WRITTEN
send_result:
        call    send
        goto    idle

; 'e' a 'G'
read_eeprom:
        call    acknowledge
        receive_or_idle
        movwf   adr_lo
        call    send
        call    receive_go
        call    eeprom_read
        call    send
        goto    idle

; 'E' a v 'G'
write_eeprom:
        call    acknowledge
        receive_or_idle
        movwf   adr_lo
        call    send
        receive_or_idle
        movwf   dat_lo
        call    send
        call    receive_go
        call    eeprom_write
        call    eeprom_read
        xorwf   dat_lo, w
        movlw   ACK
        btfss   STATUS, Z
        movlw   NOT_WRITTEN
        call    send
        goto    idle

; 'Q': acknowledged, then the user program starts.
quit:
        call    acknowledge
        goto    hand_over

; ---------------------------------------------------------------------------
; Receives and echoes the two address bytes, or ends the transaction. It
; leaves the stack through "idle" when the host falls silent; the PIC16
; stack is a ring, so an abandoned return address does no harm.
receive_address:
        receive_or_idle
        movwf   adr_lo
        call    send
        receive_or_idle
        movwf   adr_hi
        call    send
        return

; Receives the 'G' that triggers an operation, or ends the transaction.
receive_go:
        receive_or_idle
        xorlw   'G'
        btfss   STATUS, Z
        goto    idle
        return

; C = 1 when adr_hi:adr_lo lies in 0x0003-0x1DFF.
check_user_address:
        movlw   high LOADER
        subwf   adr_hi, w       ; C = 1: adr_hi >= 0x1E
        btfsc   STATUS, C
        goto    address_refused
        movf    adr_hi, f
        bsf     STATUS, C
        btfss   STATUS, Z
        return
        movlw   USER_START
        subwf   adr_lo, w       ; C = 1: adr_lo >= 3
        return
address_refused:
        bcf     STATUS, C
        return

; Takes a command letter: 00 back, and the junk count starts again.
acknowledge:
        clrf    junk
        movlw   ACK
; Sends W (bank 0).
send:
        btfss   PIR1, TXIF
        goto    send
        movwf   TXREG
        return

; Receives a byte into W with the inter-byte time-out (bank 0). C = 1: a
; byte; C = 0: time-out, framing error or overrun.
receive_timed:
        clrf    T1CON
        clrf    TMR1L
        clrf    TMR1H
        bcf     PIR1, TMR1IF
        movlw   TIMEOUT_UNITS
        movwf   units
        movlw   (1 << T1CKPS1) | (1 << TMR1ON)  ; 1:4
        movwf   T1CON
receive_wait:
        btfsc   RCSTA, OERR
        goto    receive_overrun
        btfsc   PIR1, RCIF
        goto    receive_got
        btfss   PIR1, TMR1IF
        goto    receive_wait
        bcf     PIR1, TMR1IF
        decfsz  units, f
        goto    receive_wait
        bcf     STATUS, C
        return
receive_got:
        btfsc   RCSTA, FERR
        goto    receive_bad
        movf    RCREG, w
        bsf     STATUS, C
        return
receive_bad:
        movf    RCREG, w        ; takes the byte and its framing error
        bcf     STATUS, C
        return
receive_overrun:
        call    restart_receiver
        bcf     STATUS, C
        return

; An overrun stops the receiver until CREN is cleared; what is left in the
; FIFO is dropped with it.
restart_receiver:
        bcf     RCSTA, CREN
        movf    RCREG, w
        movf    RCREG, w
        bsf     RCSTA, CREN
        return

; TMR1H:TMR1L shifted right by W bits (bank 0).
shift_timer_right:
        movwf   units
shift_timer_loop:
        bcf     STATUS, C
        rrf     TMR1H, f
        rrf     TMR1L, f
        decfsz  units, f
        goto    shift_timer_loop
        return

; TMR1H:TMR1L minus one (bank 0).
timer_minus_one:
        movlw   1
        subwf   TMR1L, f
        btfss   STATUS, C
        decf    TMR1H, f
        return

; ---------------------------------------------------------------------------
; Reads the program word at adr_hi:adr_lo into dat_hi:dat_lo (bank 0).
flash_read_address:
        bank2
        movf    adr_hi, w
        andlw   0x1F            ; 8K words: what lies beyond reads as its mirror
        movwf   EEADRH
        movf    adr_lo, w
        movwf   EEADR
        call    flash_read
        movf    EEDATA, w
        movwf   dat_lo
        movf    EEDATH, w
        movwf   dat_hi
        bank0
        return

; Reads the program word at EEADRH:EEADR into EEDATH:EEDATA (bank 2).
flash_read:
        bsf     STATUS, RP0     ; bank 3
        bsf     EECON1, EEPGD
        bsf     EECON1, RD
        nop                     ; the two cycles the read takes
        nop
        bcf     STATUS, RP0     ; bank 2
        return

; Writes EEDATH:EEDATA to the program word at EEADRH:EEADR and waits for the
; write to finish (bank 2).
flash_write:
        bsf     STATUS, RP0     ; bank 3
        bsf     EECON1, EEPGD
        bsf     EECON1, WREN
        movlw   0x55
        movwf   EECON2
        movlw   0xAA
        movwf   EECON2
        bsf     EECON1, WR
        nop                     ; the two cycles the write needs to start
        nop
flash_write_wait:
        btfsc   EECON1, WR
        goto    flash_write_wait
        bcf     EECON1, WREN
        bcf     STATUS, RP0     ; bank 2
        return

; Writes dat_hi:dat_lo to the program word at adr_hi:adr_lo (bank 0). On the
; A parts the word's aligned block of four is read, the word replaced in it
; and all four written in order; elsewhere the "block" is the word itself.
; Then the whole block is read back: differs = 0 when all of it holds what
; was written.
flash_write_word:
        bank2
        movf    adr_hi, w
        movwf   EEADRH
        movlw   1
        movwf   count1          ; words in the block
        movf    adr_lo, w
        btfss   flags, BLOCK_WRITE
        goto    flash_block_start
        movlw   4
        movwf   count1
        movf    adr_lo, w
        andlw   0xFC
flash_block_start:
        movwf   EEADR           ; first word of the block
        movwf   count2          ; kept for the writing pass
        ; Read the block.
        movlw   low block
        movwf   FSR
        bsf     STATUS, IRP     ; block lies in bank 2
        movf    count1, w
        movwf   count0
flash_block_read:
        call    flash_read
        movf    EEDATA, w
        movwf   INDF
        incf    FSR, f
        movf    EEDATH, w
        movwf   INDF
        incf    FSR, f
        incf    EEADR, f
        decfsz  count0, f
        goto    flash_block_read
        ; Put the new word in.
        movf    count2, w
        subwf   adr_lo, w       ; offset of the word in its block
        movwf   count0
        addwf   count0, w       ; two bytes a word
        addlw   low block
        movwf   FSR
        movf    dat_lo, w
        movwf   INDF
        incf    FSR, f
        movf    dat_hi, w
        movwf   INDF
        ; Write the block.
        movf    count2, w
        movwf   EEADR
        movlw   low block
        movwf   FSR
        movf    count1, w
        movwf   count0
flash_block_write:
        movf    INDF, w
        movwf   EEDATA
        incf    FSR, f
        movf    INDF, w
        movwf   EEDATH
        incf    FSR, f
        call    flash_write
        incf    EEADR, f
        decfsz  count0, f
        goto    flash_block_write
        ; Read it back.
        movf    count2, w
        movwf   EEADR
        movlw   low block
        movwf   FSR
        movf    count1, w
        movwf   count0
        clrf    differs
flash_block_verify:
        call    flash_read
        movf    EEDATA, w
        xorwf   INDF, w
        iorwf   differs, f
        incf    FSR, f
        movf    EEDATH, w
        xorwf   INDF, w
        iorwf   differs, f
        incf    FSR, f
        incf    EEADR, f
        decfsz  count0, f
        goto    flash_block_verify
        bcf     STATUS, IRP
        bank0
        return

; Reads the EEPROM byte at adr_lo into W (bank 0). EEADRH is cleared as
; before a write (see eeprom_write).
eeprom_read:
        bank2
        clrf    EEADRH
        movf    adr_lo, w
        movwf   EEADR
        bsf     STATUS, RP0     ; bank 3
        bcf     EECON1, EEPGD
        bsf     EECON1, RD
        bcf     STATUS, RP0     ; bank 2
        movf    EEDATA, w
        bank0
        return

; Writes dat_lo to the EEPROM byte at adr_lo and waits for the write to
; finish (bank 0). EEADRH/EEDATH are cleared first: gpsim takes them as part
; of the data EEPROM address and value.
eeprom_write:
        bank2
        clrf    EEADRH
        clrf    EEDATH
        movf    adr_lo, w
        movwf   EEADR
        movf    dat_lo, w
        movwf   EEDATA
        bsf     STATUS, RP0     ; bank 3
        bcf     EECON1, EEPGD
        bsf     EECON1, WREN
        movlw   0x55
        movwf   EECON2
        movlw   0xAA
        movwf   EECON2
        bsf     EECON1, WR
eeprom_write_wait:
        btfsc   EECON1, WR
        goto    eeprom_write_wait
        bcf     EECON1, WREN
        bank0
        bcf     PIR2, EEIF
        return

; ---------------------------------------------------------------------------
; Hands over to the user program with the registers the bootloader used back
; at their reset values, once the last reply has left.
hand_over:
        bsf     STATUS, RP0     ; bank 1
        btfss   TXSTA, TXEN     ; never called: nothing was sent
        goto    hand_over_quiet
        bcf     STATUS, RP0     ; bank 0
hand_over_sent:
        btfss   PIR1, TXIF      ; the last reply has moved on to the shift register
        goto    hand_over_sent
        bsf     STATUS, RP0     ; bank 1
hand_over_wait:
        btfss   TXSTA, TRMT     ; and has left it
        goto    hand_over_wait
hand_over_quiet:
        bsf     TRISC, 6
        clrf    TXSTA
        clrf    SPBRG
        movlw   0xFF
        movwf   TRISC
        clrwdt                  ; prescaler back to the watchdog, its reset value
        movwf   OPTION_REG
        clrwdt
        bcf     STATUS, RP0     ; bank 0
        clrf    RCSTA
        clrf    T1CON
        clrf    TMR0
        bcf     INTCON, T0IF
        clrf    TMR1L
        clrf    TMR1H
        clrf    PIR1
        clrf    PIR2
        bsf     STATUS, RP0
        bsf     STATUS, RP1     ; bank 3
        clrf    EECON1
        clrf    STATUS          ; bank 0
        clrf    PCLATH
        goto    USER_START

        if $ > 0x2000
        error   "the bootloader does not fit in 0x1E00-0x1FFF"
        endif

        end

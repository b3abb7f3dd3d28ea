; blink.asm - flips every pin of PORTB about every half second (20 MHz crystal).
; A small program for a PIC16F876/877 that already holds the bootloader, to
; try quilmet with: assemble with   gpasm -p16f877 -o blink.hex blink.asm
;
; Layout on a bootloaded chip:
;   0x0000-0x0002  belong to the bootloader (its reset jump); quilmet never
;                  writes them, so this program leaves them out.
;   0x0003         the bootloader hands over here when it has nothing to do,
;                  with PCLATH cleared (it had to, to get here), so a plain
;                  goto reaches page 0.
;   0x0004         interrupt vector; no interrupts are used, it just returns.
;   0x0005-        the program itself, far below the bootloader's top 512 words.
; No configuration word: the bootloader cannot change it, and the chip keeps
; the one it was given when the bootloader was programmed.

        include "p16f877.inc"
        errorlevel -302         ; banksel takes care of the bank bits

        cblock  0x20
        count1
        count2
        count3
        endc

        org     0x0003
        goto    main

        org     0x0004
        retfie

main:
        banksel TRISB
        clrf    TRISB           ; PORTB: all outputs
        banksel PORTB
        clrf    PORTB

toggle:
        movlw   0xFF
        xorwf   PORTB, f        ; flip every pin
        call    delay
        goto    toggle

; About 0.5 s at 20 MHz (5 M instructions a second): 13 x 256 x 256 passes
; of a 3-cycle inner loop.
delay:
        movlw   .13
        movwf   count3
outer:
        clrf    count2
middle:
        clrf    count1
inner:
        decfsz  count1, f
        goto    inner
        decfsz  count2, f
        goto    middle
        decfsz  count3, f
        goto    outer
        return

        end

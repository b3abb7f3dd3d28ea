; Page bits cleared one by one, then the jump: a usual compiler start-up.
        list    p=16f877
        include "p16f877.inc"
        errorlevel -306
        org     0x0000
        bcf     PCLATH, 3
        bcf     PCLATH, 4
        goto    main
        org     0x0004
        retfie
main:
        bsf     STATUS, RP0
        clrf    TRISD
        bcf     STATUS, RP0
        movlw   0x10
        movwf   PORTD
loop:
        decfsz  PORTD, f
        goto    loop
        goto    main
        end

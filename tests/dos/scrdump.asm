; SCRDUMP.COM: writes the 80x25 colour text screen (B800:0000, character and
; attribute byte of each cell, 4000 bytes) to the file named by the command
; tail, for the tests to compare what a program showed. Errorlevel 1 when the
; file cannot be written.

        cpu     8086
        org     100h

start:
        mov     si, 81h
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        dec     si
        mov     dx, si                  ; the name, ended at its CR
.end:
        lodsb
        cmp     al, ' '
        ja      .end
        mov     byte [si-1], 0
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .fail
        mov     bx, ax
        push    ds
        mov     ax, 0B800h
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h
        int     21h
        pop     ds
        jc      .fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:
        mov     ax, 4C01h
        int     21h

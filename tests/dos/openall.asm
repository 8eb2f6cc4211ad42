; OPENALL.COM: what a DOS program reaches by the names a search shows.
; Usage: OPENALL OUTFILE SPEC. Walks SPEC (a path ending in a pattern,
; such as C:\PICS\*.*) with INT 21h 4Eh/4Fh, files and directories alike,
; and writes one line per name found to OUTFILE:
;   NAME <tab> F <tab> RESULT <tab> SIZE     for a file
;   NAME <tab> D <tab> RESULT <tab> INSIDE   for a directory
; A file's RESULT is the opening of SPEC's directory plus the name by
; function 3Dh: "ok", "dev" (a device answered) or "e" and the error in
; four hexadecimal digits; SIZE the length it reports (4202h), eight
; hexadecimal digits, which tells the tests which file was opened. A
; directory's RESULT is changing into it by 3Bh, INSIDE the opening of
; F.GIF in it by 3Dh, each "ok" or an error. Errorlevel 1 when OUTFILE
; cannot be made or the command tail is short of its two words.

        cpu     8086
        org     100h

start:
        mov     si, 81h
        call    word_at
        jc      fail
        mov     [out_name], dx
        call    word_at
        jc      fail
        mov     [spec], dx
        ; The directory of SPEC: up to and with its last separator.
        mov     si, dx
        mov     di, prefix
        mov     bx, di                  ; just after the last separator
.copy:
        lodsb
        stosb
        cmp     al, 0
        je      .copied
        cmp     al, '\'
        je      .separator
        cmp     al, ':'
        jne     .copy
.separator:
        mov     bx, di
        jmp     .copy
.copied:
        mov     [prefix_end], bx
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, [out_name]
        int     21h
        jc      fail
        mov     [out], ax
        mov     ah, 1Ah
        mov     dx, dta
        int     21h
        mov     ah, 4Eh
        mov     cx, 10h
        mov     dx, [spec]
        int     21h
        jc      done
found:
        call    report
        mov     ah, 4Fh
        int     21h
        jnc     found
done:
        mov     ah, 3Eh
        mov     bx, [out]
        int     21h
        mov     ax, 4C00h
        int     21h
fail:
        mov     ax, 4C01h
        int     21h

; The next blank-separated word of the command tail from SI, ended by a
; zero in place; DX its start. CF when there is none.
word_at:
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 13
        je      .none
        dec     si
        mov     dx, si
.end:
        lodsb
        cmp     al, ' '
        ja      .end
        mov     byte [si-1], 0
        clc
        ret
.none:
        stc
        ret

; One line for the entry in the DTA.
report:
        mov     si, dta + 1Eh
        cmp     byte [si], '.'
        je      .skip                   ; "." and ".."
        mov     di, [prefix_end]
        call    copy_z
        mov     byte [di], 0
        mov     [path_end], di
        mov     si, dta + 1Eh
        mov     di, line
        call    copy_z
        mov     al, 9
        stosb
        test    byte [dta + 15h], 10h
        jnz     .directory
        mov     al, 'F'
        stosb
        mov     al, 9
        stosb
        mov     ax, 3D00h
        mov     dx, prefix
        int     21h
        jc      .file_error
        mov     bx, ax
        mov     ax, 4400h
        int     21h
        test    dl, 80h
        jnz     .device
        mov     ax, 'ok'
        stosw
        mov     al, 9
        stosb
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h
        push    ax
        mov     ax, dx
        call    hex_word
        pop     ax
        call    hex_word
        jmp     .close
.device:
        mov     ax, 'de'
        stosw
        mov     al, 'v'
        stosb
.close:
        mov     ah, 3Eh
        int     21h
        jmp     .write
.file_error:
        call    error_word
        jmp     .write
.directory:
        mov     al, 'D'
        stosb
        mov     al, 9
        stosb
        mov     ah, 3Bh
        mov     dx, prefix
        int     21h
        call    result
        mov     ah, 3Bh
        mov     dx, root
        int     21h
        mov     al, 9
        stosb
        ; F.GIF inside it.
        push    di
        mov     di, [path_end]
        mov     si, inside
        call    copy_z
        mov     byte [di], 0
        pop     di
        mov     ax, 3D00h
        mov     dx, prefix
        int     21h
        jc      .inside_error
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     ax, 'ok'
        stosw
        jmp     .write
.inside_error:
        call    error_word
.write:
        mov     ax, 0A0Dh
        stosw
        mov     cx, di
        mov     dx, line
        sub     cx, dx
        mov     ah, 40h
        mov     bx, [out]
        int     21h
.skip:
        ret

; "ok" when CF is clear, else the error in AX.
result:
        jc      error_word
        mov     ax, 'ok'
        stosw
        ret

error_word:
        push    ax
        mov     al, 'e'
        stosb
        pop     ax
        ; falls through
hex_word:
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:
        stosb
        pop     ax
        loop    .digit
        ret

; Copies the text at SI up to its zero to DI (without the zero).
copy_z:
        lodsb
        cmp     al, 0
        je      .end
        stosb
        jmp     copy_z
.end:
        ret

root:   db      '\', 0
inside: db      '\F.GIF', 0

section .bss
out_name:   resw 1
spec:       resw 1
out:        resw 1
prefix_end: resw 1
path_end:   resw 1
dta:        resb 128
prefix:     resb 160
line:       resb 48

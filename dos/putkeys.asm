; PUTKEYS.COM: types keys ahead for a DOS batch, so that a program started
; after it finds them waiting in the BIOS keyboard buffer (INT 16h, function
; 05h stores one keystroke). Used by the tests of KAPLOR.COM.
;
;     PUTKEYS keys
;
; The keys are the command tail after its leading blanks:
;
;     any other character   that character (letters and digits with their
;                           scan codes, anything else with scan code 0)
;     ~E                    Esc (1Bh)
;     ~R                    Enter (0Dh)
;     ~B                    Backspace (08h)
;     ~C                    Ctrl+C (03h, the key DOS reads as a break
;                           only when it looks for one)
;     ~S                    a blank (DOS's COMMAND.COM may join blanks)
;     ~Xhh                  an extended key: character 0 and the scan code
;                           hh in hex, e.g. ~X3B for F1
;     ~~                    a tilde
;
; The BIOS buffer holds 15 keystrokes. Errorlevel 0 when every key was
; stored; 1 when the buffer was full or the notation wrong, with a line
; saying so, and the keys before it stay stored.

        cpu     8086
        org     100h

start:
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        add     cx, si                  ; CX: one past the tail's last byte
.skip_blanks:
        cmp     si, cx
        jae     .done
        cmp     byte [si], ' '
        je      .blank
        cmp     byte [si], 9
        jne     .next_key
.blank:
        inc     si
        jmp     .skip_blanks

.next_key:
        cmp     si, cx
        jae     .done
        lodsb
        cmp     al, 0Dh
        je      .done
        cmp     al, '~'
        je      .escape
        call    scan_of
        jmp     .store

.escape:
        cmp     si, cx
        jae     .bad
        lodsb
        and     al, 0DFh                ; the letter in either case
        mov     bx, escapes
.find:
        cmp     byte [bx], 0
        je      .not_simple
        cmp     al, [bx]
        je      .found
        add     bx, 3
        jmp     .find
.found:
        mov     ax, [bx+1]              ; AL character, AH scan code
        jmp     .store
.not_simple:
        cmp     al, '~' & 0DFh
        jne     .extended
        mov     ax, '~'
        jmp     .store
.extended:
        cmp     al, 'X'
        jne     .bad
        call    hex_digit
        jc      .bad
        mov     dl, al
        call    hex_digit
        jc      .bad
        push    cx
        mov     cl, 4
        shl     dl, cl
        pop     cx
        or      dl, al
        xor     al, al
        mov     ah, dl

.store:
        push    cx
        mov     cx, ax                  ; CH scan code, CL character
        mov     ah, 05h
        int     16h
        pop     cx
        or      al, al
        jnz     .full
        jmp     .next_key

.done:
        mov     ax, 4C00h
        int     21h

.full:
        mov     dx, msg_full
        jmp     .fail
.bad:
        mov     dx, msg_bad
.fail:
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

; AL: a character. Returns AX with the scan code of an unshifted or shifted
; letter or digit key in AH, 0 for anything else.
scan_of:
        mov     ah, 0
        mov     bl, al
        or      bl, 20h
        cmp     bl, 'a'
        jb      .digit
        cmp     bl, 'z'
        ja      .plain
        sub     bl, 'a'
        xor     bh, bh
        mov     ah, [letter_scans+bx]
        ret
.digit:
        cmp     al, ' '
        je      .space
        cmp     al, '0'
        jb      .plain
        cmp     al, '9'
        ja      .plain
        mov     ah, al
        sub     ah, '0' - 1             ; '1' is 02h ... '9' is 0Ah
        cmp     al, '0'
        jne     .plain
        mov     ah, 0Bh
.plain:
        ret
.space:
        mov     ah, 39h
        ret

; Reads one hex digit of the tail at SI (bounded by CX) into AL; CF when
; there is none.
hex_digit:
        cmp     si, cx
        jae     .no
        lodsb
        sub     al, '0'
        cmp     al, 9
        jbe     .yes
        and     al, 0DFh                ; 'a'-'0' upper-cased the same way
        sub     al, 'A' - '0'
        cmp     al, 5
        ja      .no
        add     al, 10
.yes:
        clc
        ret
.no:
        stc
        ret

escapes:
        db      'E', 1Bh, 01h
        db      'R', 0Dh, 1Ch
        db      'B', 08h, 0Eh
        db      'C', 03h, 2Eh
        db      'S', ' ', 39h
        db      0

; Scan codes of the letter keys a to z on the PC keyboard.
letter_scans:
        db      1Eh, 30h, 2Eh, 20h, 12h, 21h, 22h, 23h, 17h, 24h, 25h, 26h, 32h
        db      31h, 18h, 19h, 10h, 13h, 1Fh, 14h, 16h, 2Fh, 11h, 2Dh, 15h, 2Ch

msg_full:
        db      'PUTKEYS: the keyboard buffer is full.', 13, 10, '$'
msg_bad:
        db      'PUTKEYS: usage: PUTKEYS keys, with ~E ~R ~B ~C ~S ~Xhh ~~', 13, 10, '$'

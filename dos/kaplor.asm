; KAPLOR.COM: the DOS end of the bridge to kaplor on the host.
;
; A board that runs in DOSBox calls KAPLOR exactly as it would call the
; program itself (KAPLOR ALL, KAPLOR A=5, KAPLOR C:\WC\GIFS\PIC.GIF, ...).
; This end decides nothing: once the bridge has proven itself (the hello and
; its welcome), it tells the host where it stands (the call), then does what
; the host's frames say (show text, answer key polls, run the board's import)
; until the host says quit, and ends with the host run's exit status as its
; errorlevel. doc/bridge-protocol.md is the wire format; dos/README.md tells
; how DOSBox is set up for it. This file holds the start, the frames and the
; ends; console.inc the screen and the keys, serial.inc the port and the
; waits, run.inc the programs it runs, proof.inc the proof of the bridge.
;
; Real-mode DOS 3.0 or later, 8086. The serial port is COM2, or the one
; named by KAPLORCOM=1 to 4; the UART is programmed directly (8N1, divisor 1)
; and received bytes are taken by the port's interrupt into a ring, because
; DOSBox's nullmodem throws away what it holds when the UART's FIFO stays full
; for 20 ms, and writing to the screen can take that long.

        cpu     8086
        org     100h

PROTOCOL_VERSION equ    2
PAYLOAD_MAX     equ     4096            ; the largest payload of a frame
PROOF_NAME_LENGTH equ   8               ; KP and six hexadecimal digits
RING_SIZE       equ     16384           ; a power of two; a long WCFILE run
RING_MASK       equ     RING_SIZE - 1   ; collects about 3 bytes a second
STACK_SIZE      equ     1024

; UART registers, as offsets from the port's base.
UART_DATA       equ     0
UART_IER        equ     1               ; DLAB 0: interrupt enable
UART_DLM        equ     1               ; DLAB 1: divisor high byte
UART_FCR        equ     2               ; written: FIFO control
UART_IIR        equ     2               ; read: interrupt identification
UART_LCR        equ     3
UART_MCR        equ     4
UART_LSR        equ     5
UART_MSR        equ     6

LSR_DATA_READY  equ     01h
LSR_OVERRUN     equ     02h
LSR_THR_EMPTY   equ     20h

; The waits, in BIOS ticks (18.2 a second) and in changes of the real-time
; clock's second. Waiting halts the CPU until the next interrupt, which keeps
; DOSBox's ticks in step with the wall clock; when DOSBox cannot keep up they
; fall behind, but its real-time clock is the host's. Whichever runs out
; first ends the wait. A machine without a real-time clock has ticks that
; keep time.
WELCOME_TICKS   equ     90              ; 5 s for the bridge to answer:
WELCOME_SECONDS equ     6               ; the hello and four repeats
REPEAT_TICKS    equ     18              ; a hello without a welcome goes
REPEAT_SECONDS  equ     2               ; again after about a second
HELLO_REPEAT    equ     80h             ; the hello's flag of a repeat
SILENCE_TICKS   equ     182             ; 10 s without a frame: it went away
SILENCE_SECONDS equ     11
SEND_TICKS      equ     36              ; a UART that never takes a byte
SEND_SECONDS    equ     3

BIOS_DATA       equ     40h
BIOS_COM_BASES  equ     00h             ; four words, 0 where no port is
BIOS_COLUMNS    equ     4Ah
BIOS_PAGE       equ     62h
BIOS_TICKS      equ     6Ch             ; low word of the tick count
BIOS_LAST_ROW   equ     84h             ; EGA and later; 0 before

; ---------------------------------------------------------------------------
; Start-up: own stack and memory, the console, the port, the hello, the
; proof, the call.

start:
        cld
        mov     sp, stack_top
        mov     di, bss_start           ; DOS leaves memory as it was
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        ; A .COM owns all memory; keep only the image, the ring and the
        ; stack, so that the board's import can be run.
        mov     bx, image_end + 15      ; offsets count from the PSP
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah
        int     21h

        mov     byte [attribute], 07h
        mov     byte [at_line_start], 1
        mov     byte [port_digit], '2'
        call    take_breaks
        call    find_console
        call    choose_port
        jc      exit_fault
        call    open_port
        call    make_proof
        call    send_hello
        call    await_welcome
        call    check_proof
        call    send_call

; ---------------------------------------------------------------------------
; The host's frames, until Q.

serve:
        mov     ax, SILENCE_TICKS
        mov     bx, SILENCE_SECONDS
        call    read_frame
        jc      .went_away
        mov     al, [frame_type]
        mov     bx, handlers
.find:
        cmp     byte [bx], 0
        je      .unknown
        cmp     al, [bx]
        je      .found
        add     bx, 3
        jmp     .find
.found:
        call    [bx+1]
        jmp     serve
.unknown:
        jmp     bad_frame
.went_away:
        mov     si, msg_went_away
        jmp     exit_fault

handlers:
        db      'N'
        dw      on_nothing
        db      'C'
        dw      on_colour
        db      'P'
        dw      on_print
        db      'L'
        dw      on_clear
        db      'M'
        dw      on_move
        db      'K'
        dw      on_key_poll
        db      'R'
        dw      on_run
        db      'Q'
        dw      on_quit
        db      'G'
        dw      on_going
        db      0

on_nothing:
        mov     ax, 0
        jmp     expect_length

on_colour:
        mov     ax, 1
        call    expect_length
        mov     al, [payload]
        mov     [attribute], al
        ret

on_clear:
        xor     ax, ax
        call    expect_length
        cmp     byte [stdout_console], 0
        je      .done
        call    clear_screen
.done:
        ret

on_move:
        mov     ax, 1
        call    expect_length
        cmp     byte [stdout_console], 0
        je      .done
        mov     al, [payload]
        call    move_to_column
.done:
        ret

on_print:
        mov     cx, [frame_length]
        jcxz    .done
        cmp     byte [stdout_console], 0
        je      .redirected
        mov     si, payload
        call    console_write
        jmp     .mark
.redirected:
        mov     dx, payload
        mov     bx, 1
        mov     ah, 40h
        int     21h
.mark:
        mov     bx, [frame_length]
        xor     al, al
        cmp     byte [payload+bx-1], 10
        jne     .set
        inc     al
.set:
        mov     [at_line_start], al
.done:
        ret

on_quit:
        mov     ax, 1
        call    expect_length
        call    rescan
        mov     al, [payload]
        jmp     exit_with

; The bridge is stopping: it went away, said at once rather than after the
; silence. The work file stays, as after any call that went away.
on_going:
        xor     ax, ax
        call    expect_length
        mov     si, msg_went_away
        jmp     exit_fault

; AX: the payload length the frame must have; a frame with another length
; ends the run as a bad frame, never returning.
expect_length:
        cmp     ax, [frame_length]
        jne     .bad
        ret
.bad:
        jmp     bad_frame

; ---------------------------------------------------------------------------
; Frames.

; Reads one frame into frame_type, frame_length and payload. AX and BX: the
; wait for the whole frame, in ticks and in clock seconds. CF when the wait
; ran out; a payload too long ends the run as a bad frame.
read_frame:
        mov     [wait_ticks], ax
        mov     [wait_seconds], bx
        call    start_wait
        call    receive_byte
        jc      .done
        mov     [frame_type], al
        call    receive_byte
        jc      .done
        mov     [frame_length], al
        call    receive_byte
        jc      .done
        mov     [frame_length+1], al
        mov     cx, [frame_length]
        cmp     cx, PAYLOAD_MAX
        ja      .too_long
        mov     di, payload
        clc
        jcxz    .done
.byte:
        call    receive_byte
        jc      .done
        stosb
        loop    .byte
.done:
        ret
.too_long:
        jmp     bad_frame

; AL: the type, CX: the payload's length, the payload at payload. Sends the
; frame.
send_frame:
        mov     si, payload
        call    send_byte
        mov     al, cl
        call    send_byte
        mov     al, ch
        call    send_byte
        jcxz    .done
.byte:
        lodsb
        call    send_byte
        loop    .byte
.done:
        ret

; Waits for the hello's answer, passing over what an earlier call left in
; the line: the rest of a frame DOS refused, output of a run whose DOS end
; had already gone, the welcome of an earlier call. Only the bridge's answer
; to this hello carries this call's proof name, so everything before the
; bytes of that welcome is stale, and so are the bytes DOSBox threw away
; while no program read the port. An empty welcome is an older bridge's
; answer to any hello: the call ends at once. Ends the run when no bridge
; answers in time.
;
; A hello that DOS sent before DOSBox had taken the bridge's connection was
; thrown away (a bridge that connects every second, a DOSBox that has just
; started): so the hello goes again, marked as a repeat, after every second
; without a welcome. The wait is counted in those pieces of a second.
await_welcome:
        xor     ax, ax
        mov     [welcome_ticks], ax
        mov     [welcome_seconds], ax
        mov     si, welcome_head        ; this call's welcome, to compare
        mov     di, welcome_bytes
        mov     cx, WELCOME_HEAD_LENGTH
        rep     movsb
        mov     si, proof_path + 3
        mov     cx, PROOF_NAME_LENGTH
        rep     movsb
.piece:
        mov     word [wait_ticks], REPEAT_TICKS
        mov     word [wait_seconds], REPEAT_SECONDS
        call    start_wait
        xor     cx, cx                  ; bytes of the welcome seen in a row
        xor     dx, dx                  ; bytes of W 0 0 seen in a row
.scan:
        mov     byte [ring_broken], 0
        call    receive_byte
        jc      .repeat
        cmp     al, 'W'                 ; no other byte of either is a W
        je      .type
        or      dx, dx
        jz      .welcome
        or      al, al
        jnz     .not_empty
        inc     dx
        cmp     dx, 3
        jae     .older
        jmp     .welcome
.not_empty:
        xor     dx, dx
.welcome:
        jcxz    .scan
        mov     bx, cx
        cmp     al, [welcome_bytes+bx]
        jne     .other
        inc     cx
        cmp     cx, WELCOME_LENGTH
        jb      .scan
        mov     byte [ring_broken], 0
        ret
.type:
        mov     cx, 1
        mov     dx, 1
        jmp     .scan
.other:
        xor     cx, cx
        jmp     .scan
.repeat:
        mov     ax, [ticks_seen]
        add     ax, [welcome_ticks]
        mov     [welcome_ticks], ax
        cmp     ax, WELCOME_TICKS
        jae     .no_bridge
        mov     ax, [seconds_seen]
        add     ax, [welcome_seconds]
        mov     [welcome_seconds], ax
        cmp     ax, WELCOME_SECONDS
        jae     .no_bridge
        mov     byte [hello_repeat], HELLO_REPEAT
        call    send_hello
        jmp     .piece
.no_bridge:
        mov     si, msg_no_bridge
        jmp     exit_fault
.older:
        mov     si, msg_older_bridge
        jmp     exit_fault

; The hello: the version, the flag of a repeat, the proof's drive and name.
; Nothing of the call: that waits for the proof.
send_hello:
        mov     di, payload
        mov     al, PROTOCOL_VERSION
        stosb
        mov     al, [hello_repeat]
        stosb
        mov     al, [proof_path]
        stosb
        mov     si, proof_path + 3
        mov     cx, PROOF_NAME_LENGTH
        rep     movsb
        xor     al, al
        stosb
        mov     cx, di
        sub     cx, payload
        mov     al, 'H'
        jmp     send_frame

; The call, once the proof is made: console flags, current drive and
; directory, command tail, and of the environment only what the host run
; reads.
send_call:
        mov     di, payload
        mov     al, [stdin_console]
        mov     ah, [stdout_console]
        shl     ah, 1
        or      al, ah
        stosb
        mov     ah, 19h
        int     21h
        add     al, 'A'
        stosb
        mov     si, di
        xor     dl, dl
        mov     ah, 47h
        int     21h
        jnc     .directory
        mov     byte [di], 0
.directory:
        xor     al, al
        mov     cx, 65
        repne   scasb                   ; DI past the directory's NUL
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        jcxz    .tail_end
.tail:
        lodsb
        cmp     al, 0Dh
        je      .tail_end
        stosb
        loop    .tail
.tail_end:
        xor     al, al
        stosb
        call    copy_environment
        mov     cx, di
        sub     cx, payload
        mov     al, 'D'
        jmp     send_frame

; DI: where the environment goes in the payload. Copies the entries the
; host run reads (COMSPEC and WCNODEID), in their DOS order, while they and
; the closing empty entry fit, then the empty entry. No other entry leaves
; DOS: the board's batch files SET what is nobody else's business.
copy_environment:
        mov     ax, [2Ch]
        or      ax, ax
        jz      .close
        push    ds
        mov     ds, ax
        xor     si, si
.entry:
        cmp     byte [si], 0
        je      .done
        mov     bx, si                  ; the entry's length with its NUL
.measure:
        lodsb
        or      al, al
        jnz     .measure
        push    si
        push    di
        mov     dx, sent_variables
.name:
        mov     di, dx
        cmp     byte [cs:di], 0
        je      .skip                   ; none of them
        mov     si, bx
.compare:
        mov     al, [cs:di]
        inc     di
        cmp     al, [si]
        jne     .next_name
        inc     si
        cmp     al, '='
        jne     .compare
        pop     di
        pop     si
        mov     cx, si
        sub     cx, bx
        mov     ax, di
        add     ax, cx
        cmp     ax, payload + PAYLOAD_MAX - 1
        ja      .entry                  ; too long to go: left out
        push    si
        mov     si, bx
        rep     movsb
        pop     si
        jmp     .entry
.next_name:
        mov     di, dx                  ; to the next name: past its '='
.past:
        inc     di
        cmp     byte [cs:di-1], '='
        jne     .past
        mov     dx, di
        jmp     .name
.skip:
        pop     di
        pop     si
        jmp     .entry
.done:
        pop     ds
.close:
        xor     al, al
        stosb
        ret

; SI: a name with its "=", CX: its length. Returns ES:DI at the value of the
; environment's entry of that name, CF (and ES back at our segment) when
; there is none.
find_variable:
        mov     es, [2Ch]
        mov     ax, es
        or      ax, ax
        jz      .none
        xor     di, di
.entry:
        cmp     byte [es:di], 0
        je      .none
        push    si
        push    cx
        push    di
        repe    cmpsb
        pop     bx
        pop     cx
        pop     si
        je      .found
        mov     di, bx
        xor     al, al
        push    cx
        mov     cx, 0FFFFh
        repne   scasb
        pop     cx
        jmp     .entry
.found:
        clc                             ; DI is past the name
        ret
.none:
        push    cs
        pop     es
        stc
        ret

; ---------------------------------------------------------------------------
; Ends.

; A frame the protocol has no place for ends the run as a fault.
bad_frame:
        mov     si, msg_bad_frame
; SI: the message of a fault of this end. One plain line, on a line of its
; own, then errorlevel 255. Keys typed meanwhile were meant for this call,
; which read none of them: taken out of the BIOS buffer, so that none (a
; Ctrl+C above all) lands in the next command DOS reads.
exit_fault:
        push    cs
        pop     ds
        push    cs
        pop     es
        call    flush_keys
        mov     di, line
        call    start_line
.copy:
        lodsb
        or      al, al
        jz      .write
        cmp     al, '#'
        jne     .store
        mov     al, [port_digit]
.store:
        stosb
        jmp     .copy
.write:
        mov     ax, 0A0Dh
        stosw
        mov     cx, di
        sub     cx, line
        mov     dx, line
        mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     al, 255
; AL: the errorlevel.
exit_with:
        push    ax
        call    close_port
        call    give_back_breaks
        pop     ax
        mov     ah, 4Ch
        int     21h

; DI: the line buffer. Puts CR LF there first when the output does not stand
; at the start of a line.
start_line:
        cmp     byte [stdout_console], 0
        je      .flag
        push    di
        mov     bh, [screen_page]
        mov     ah, 03h
        int     10h
        pop     di
        or      dl, dl
        jz      .done
        jmp     .break
.flag:
        cmp     byte [at_line_start], 0
        jne     .done
.break:
        mov     ax, 0A0Dh
        stosw
.done:
        ret

; ---------------------------------------------------------------------------
; Constant data.

msg_no_bridge           db      'KAPLOR: no kaplor-bridge answers on COM#.', 0
msg_went_away           db      'KAPLOR: the kaplor-bridge on COM# went away.', 0
msg_bad_frame           db      'KAPLOR: a bad frame came from the kaplor-bridge on COM#.', 0
msg_lost                db      'KAPLOR: bytes from the kaplor-bridge on COM# were lost.', 0
msg_no_port             db      'KAPLOR: there is no COM# port.', 0
msg_bad_kaplorcom       db      'KAPLOR: KAPLORCOM must be 1, 2, 3 or 4.', 0
msg_older_bridge        db      'KAPLOR: the kaplor-bridge on COM# is older than this KAPLOR.COM; install the same version of both.', 0

; The entries of the environment that the call carries, each name with its
; "=", then a 0.
sent_variables          db      'COMSPEC=', 'WCNODEID=', 0

; A welcome of this version begins W, its length 9 and the version; the
; proof name follows.
welcome_head            db      'W', PROOF_NAME_LENGTH + 1, 0, PROTOCOL_VERSION
WELCOME_HEAD_LENGTH     equ     $ - welcome_head
WELCOME_LENGTH          equ     WELCOME_HEAD_LENGTH + PROOF_NAME_LENGTH

; ---------------------------------------------------------------------------
; The parts, each with its own constant data.

%include "console.inc"
%include "serial.inc"
%include "run.inc"
%include "proof.inc"

; ---------------------------------------------------------------------------
; Zeroed at start.

        section .bss
bss_start:
port_base               resw    1
port_vector             resb    1
port_digit              resb    1
pic_bit                 resb    1
port_open               resb    1
old_port_vector         resd    1
old_ier                 resb    1
old_mcr                 resb    1
old_pic                 resb    1
old_break               resb    1

ring_head               resw    1
ring_tail               resw    1
ring_broken             resb    1

wait_ticks              resw    1
wait_seconds            resw    1
ticks_seen              resw    1
seconds_seen            resw    1
last_tick               resw    1
last_second             resb    1
welcome_ticks           resw    1       ; of the whole wait for the welcome
welcome_seconds         resw    1
hello_repeat            resb    1       ; 0, or HELLO_REPEAT after the first
proof_path              resb    16      ; X:\KPxxxxxx.$$$ and its NUL
welcome_bytes           resb    WELCOME_LENGTH

stdin_console           resb    1
stdout_console          resb    1
attribute               resb    1
at_line_start           resb    1
screen_columns          resb    1
screen_last_row         resb    1
screen_page             resb    1
cursor_column           resb    1   ; cursor_row must follow it
cursor_row              resb    1

frame_type              resb    1
frame_length            resw    1
run_program             resw    1
run_command             resw    1
run_command_end         resw    1
nul_handle              resw    1
saved_stdout            resw    1
saved_sp                resw    1
exec_block              resw    7
run_tail                resb    130
line                    resb    100

        alignb  2
payload                 resb    PAYLOAD_MAX + 2
ring                    resb    RING_SIZE
bss_end:
                        resb    STACK_SIZE
stack_top:
image_end:

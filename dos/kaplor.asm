; KAPLOR.COM: the DOS end of the bridge to kaplor on the host.
;
; A board that runs in DOSBox calls KAPLOR exactly as it would call the
; program itself (KAPLOR ALL, KAPLOR A=5, KAPLOR C:\WC\GIFS\PIC.GIF, ...).
; This end decides nothing: it tells the host where it stands (the hello),
; then does what the host's frames say (show text, answer key polls, run the
; board's import) until the host says quit, and ends with the host run's exit
; status as its errorlevel. doc/bridge-protocol.md is the wire format;
; dos/README.md tells how DOSBox is set up for it.
;
; Real-mode DOS 3.0 or later, 8086. The serial port is COM2, or the one
; named by KAPLORCOM=1 to 4; the UART is programmed directly (8N1, divisor 1)
; and received bytes are taken by the port's interrupt into a ring, because
; DOSBox's nullmodem throws away what it holds when the UART's FIFO stays full
; for 20 ms, and writing to the screen can take that long.

        cpu     8086
        org     100h

PAYLOAD_MAX     equ     4096            ; the largest payload of a frame
RING_SIZE       equ     16384           ; a power of two; a long WCFILE run
RING_MASK       equ     RING_SIZE - 1   ; collects about 3 bytes a second
STACK_SIZE      equ     1024
TAIL_MAX        equ     126             ; characters of a command tail, CR
                                        ; not counted: 81h to FEh of the PSP

; UART registers, as offsets from the port's base.
UART_DATA       equ     0
UART_IER        equ     1               ; DLAB 0: interrupt enable
UART_DLM        equ     1               ; DLAB 1: divisor high byte
UART_FCR        equ     2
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
WELCOME_TICKS   equ     91              ; 5 s for the bridge to answer
WELCOME_SECONDS equ     6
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
; Start-up: own stack and memory, the console, the port, the hello.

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
        call    send_hello
        call    await_welcome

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
        mov     si, msg_bad_frame
        jmp     exit_fault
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

; AX: the payload length the frame must have; a frame with another length
; ends the run as a bad frame, never returning.
expect_length:
        cmp     ax, [frame_length]
        jne     .bad
        ret
.bad:
        mov     si, msg_bad_frame
        jmp     exit_fault

; ---------------------------------------------------------------------------
; Keys. The console's come through the BIOS, which gives Ctrl+C as key 3 and
; never breaks; redirected input is read one byte at a time.

on_key_poll:
        xor     ax, ax
        call    expect_length
        cmp     byte [stdin_console], 0
        je      .redirected
        mov     ah, 01h
        int     16h
        jz      .no_key
        mov     ah, 00h
        int     16h
        mov     [payload], al
        mov     cx, 1
        or      al, al
        jnz     .answer
        mov     [payload+1], ah         ; extended: 0 and the scan code
        inc     cx
        jmp     .answer
.no_key:
        xor     cx, cx
.answer:
        mov     al, 'k'
        jmp     send_frame
.redirected:
        mov     dx, payload
        mov     cx, 1
        xor     bx, bx
        mov     ah, 3Fh
        int     21h
        jc      .end
        cmp     ax, 1
        jne     .end
        mov     cx, 1
        jmp     .answer
.end:
        mov     al, 'e'
        xor     cx, cx
        jmp     send_frame

; ---------------------------------------------------------------------------
; Running the board's import: only the command processor of this DOS, only
; WCFILE, so that a call can never make DOS run anything else.

on_run:
        mov     si, payload             ; the program, NUL, the command, NUL
        mov     cx, [frame_length]
        call    split_at_nul
        jc      .bad
        mov     [run_program], si
        mov     si, di
        call    split_at_nul
        jc      .bad
        mov     [run_command], si
        mov     [run_command_end], di
        call    check_run
        mov     ax, 5                   ; access denied
        jc      .answer
        call    rescan
        mov     si, [run_command]
        mov     cx, [run_command_end]
        sub     cx, si
        dec     cx                      ; without its NUL
        mov     di, run_tail
        mov     al, cl
        add     al, 3
        stosb
        mov     ax, '/C'
        stosw
        mov     al, ' '
        stosb
        rep     movsb
        mov     al, 0Dh
        stosb
        mov     dx, [run_program]
        mov     bx, run_tail
        call    exec
        jc      .answer
        xor     ax, ax
.answer:
        mov     [payload], ax
        mov     al, 'r'
        mov     cx, 2
        jmp     send_frame
.bad:
        mov     si, msg_bad_frame
        jmp     exit_fault

; SI: bytes, CX: how many. Returns SI at them, DI past the first NUL and CX
; the bytes left after it; CF when there is no NUL.
split_at_nul:
        mov     di, si
        jcxz    .none
        xor     al, al
        repne   scasb
        jne     .none
        clc
        ret
.none:
        stc
        ret

; CF when the program is not this DOS's command processor (COMSPEC, or
; \COMMAND.COM without one), the command does not begin with "WCFILE ", or
; "/C " and the command do not fit a command tail.
check_run:
        mov     cx, [run_command_end]
        sub     cx, [run_command]
        cmp     cx, TAIL_MAX - 3 + 1    ; after "/C ", with its NUL
        ja      .refuse
        mov     si, [run_command]
        mov     di, wcfile_word
        mov     cx, wcfile_word_length
        repe    cmpsb
        jne     .refuse
        mov     si, comspec_name
        mov     cx, comspec_name_length
        call    find_variable           ; ES:DI the value, or CF
        jnc     .compare
        push    cs
        pop     es
        mov     di, default_comspec
.compare:
        mov     si, [run_program]
.next:
        lodsb
        cmp     al, [es:di]
        jne     .refuse_es
        inc     di
        or      al, al
        jnz     .next
        push    cs
        pop     es
        clc
        ret
.refuse_es:
        push    cs
        pop     es
.refuse:
        stc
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

; Makes DOSBox's drive cache fresh, so that DOS sees the files the host has
; just written or deleted: DOSBox's own RESCAN, its "Drive cache cleared."
; sent to NUL. DOSBox 0.74 clears the current drive and ignores /A; later
; versions clear every drive with it. Elsewhere there is no Z:\RESCAN.COM
; and nothing happens.
rescan:
        mov     dx, nul_name
        mov     ax, 3D01h
        int     21h
        jc      .done
        mov     [nul_handle], ax
        mov     bx, 1
        mov     ah, 45h
        int     21h
        jc      .close_nul
        mov     [saved_stdout], ax
        mov     bx, [nul_handle]
        mov     cx, 1
        mov     ah, 46h
        int     21h
        jc      .close_saved
        mov     dx, rescan_program
        mov     bx, rescan_tail
        call    exec
        mov     bx, [saved_stdout]
        mov     cx, 1
        mov     ah, 46h
        int     21h
.close_saved:
        mov     bx, [saved_stdout]
        mov     ah, 3Eh
        int     21h
.close_nul:
        mov     bx, [nul_handle]
        mov     ah, 3Eh
        int     21h
.done:
        ret

; DX: the program's path, BX: its command tail. Runs it in the current
; directory, with the break and critical error handlers this program found,
; and waits; returns CF and AX the DOS error when it could not be run.
exec:
        push    dx
        push    bx
        call    give_back_breaks
        pop     bx
        pop     dx
        mov     [exec_block+2], bx
        mov     [exec_block+4], cs
        mov     word [exec_block+6], blank_fcb
        mov     [exec_block+8], cs
        mov     word [exec_block+10], blank_fcb
        mov     [exec_block+12], cs
        mov     word [exec_block], 0    ; the child gets our environment
        push    bp
        push    si
        push    di
        mov     [cs:saved_sp], sp
        mov     bx, exec_block
        mov     ax, 4B00h
        int     21h
        cli                             ; DOS 2 kept no registers
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        pop     di
        pop     si
        pop     bp
        cld
        pushf
        push    ax
        call    take_breaks
        pop     ax
        popf
        ret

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
        mov     si, msg_bad_frame
        jmp     exit_fault

; AL: the type, CX: the payload's length, the payload at payload. Sends the
; frame.
send_frame:
        mov     si, payload
; AL: the type, CX: the length, SI: the payload.
send_frame_from:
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
; had already gone. Only the bridge's answer to this hello can be a welcome,
; so everything before the bytes W 0 0 is stale, and so are the bytes DOSBox
; threw away while no program read the port. Ends the run when no bridge
; answers in time.
await_welcome:
        mov     ax, WELCOME_TICKS
        mov     [wait_ticks], ax
        mov     ax, WELCOME_SECONDS
        mov     [wait_seconds], ax
        call    start_wait
        xor     cx, cx                  ; bytes of W 0 0 seen in a row
.scan:
        mov     byte [ring_broken], 0
        call    receive_byte
        jc      .no_bridge
        cmp     al, 'W'
        je      .type
        or      al, al
        jnz     .other
        jcxz    .scan
        inc     cx
        cmp     cx, 3
        jb      .scan
        mov     byte [ring_broken], 0
        ret
.type:
        mov     cx, 1
        jmp     .scan
.other:
        xor     cx, cx
        jmp     .scan
.no_bridge:
        mov     si, msg_no_bridge
        jmp     exit_fault

; The hello: version, console flags, current drive and directory, command
; tail, environment (whole entries, as many as fit).
send_hello:
        mov     di, payload
        mov     al, 1
        stosb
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
        mov     al, 'H'
        jmp     send_frame

; DI: where the environment goes in the payload. Copies whole entries while
; they and the closing empty entry fit, then the empty entry.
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
        mov     cx, si
        sub     cx, bx
        mov     ax, di
        add     ax, cx
        cmp     ax, payload + PAYLOAD_MAX - 1
        ja      .done
        mov     si, bx
        rep     movsb
        jmp     .entry
.done:
        pop     ds
.close:
        xor     al, al
        stosb
        ret

; ---------------------------------------------------------------------------
; The serial port.

; From KAPLORCOM (1 to 4, COM2 without it): the port's base from the BIOS
; table, its interrupt. CF and SI the message when it cannot be used.
choose_port:
        mov     si, kaplorcom_name
        mov     cx, kaplorcom_name_length
        call    find_variable
        jc      .chosen
        mov     al, [es:di]
        cmp     al, '1'
        jb      .bad_name
        cmp     al, '4'
        ja      .bad_name
        cmp     byte [es:di+1], 0
        jne     .bad_name
        mov     [port_digit], al
.chosen:
        push    cs
        pop     es
        mov     bl, [port_digit]
        sub     bl, '1'
        xor     bh, bh
        mov     cl, 0Bh                 ; COM2 and COM4: IRQ 3
        test    bl, 1
        jnz     .irq
        mov     cl, 0Ch                 ; COM1 and COM3: IRQ 4
.irq:
        mov     [port_vector], cl
        sub     cl, 8
        mov     al, 1
        shl     al, cl
        mov     [pic_bit], al
        shl     bx, 1
        push    ds
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     ax, [BIOS_COM_BASES+bx]
        pop     ds
        mov     [port_base], ax
        or      ax, ax
        jz      .no_port
        clc
        ret
.bad_name:
        push    cs
        pop     es
        mov     si, msg_bad_kaplorcom
        stc
        ret
.no_port:
        mov     si, msg_no_port
        stc
        ret

; 115200 baud (DOSBox times the nullmodem by it), 8N1, FIFO, the receive
; interrupt into the ring.
open_port:
        mov     al, [port_vector]
        mov     ah, 35h
        int     21h
        mov     [old_port_vector], bx
        mov     [old_port_vector+2], es
        push    cs
        pop     es
        mov     dx, port_interrupt
        mov     al, [port_vector]
        mov     ah, 25h
        int     21h
        mov     dx, [port_base]
        add     dx, UART_IER
        in      al, dx
        mov     [old_ier], al
        xor     al, al
        out     dx, al
        add     dx, UART_LCR - UART_IER
        mov     al, 80h                 ; divisor latch
        out     dx, al
        sub     dx, UART_LCR
        mov     al, 1
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        add     dx, UART_LCR - UART_DLM
        mov     al, 03h                 ; 8 bits, no parity, 1 stop bit
        out     dx, al
        dec     dx
        mov     al, 07h                 ; FIFO on and emptied
        out     dx, al
        add     dx, UART_MCR - UART_FCR
        in      al, dx
        mov     [old_mcr], al
        mov     al, 0Bh                 ; DTR, RTS, OUT2 lets the IRQ out
        out     dx, al
        call    drain_uart
        cli
        mov     byte [port_open], 1
        mov     dx, [port_base]
        inc     dx
        mov     al, 01h                 ; received data
        out     dx, al
        in      al, 21h
        mov     ah, [pic_bit]
        and     ah, al
        mov     [old_pic], ah
        mov     ah, [pic_bit]
        not     ah
        and     al, ah
        out     21h, al
        sti
        ret

; Reads away whatever the UART holds from before this call, and its status.
; The last read of the data register finds it empty on purpose: DOSBox keeps
; a receive interrupt pending across the FIFO's clearing, and only a read of
; the data register ends it; left pending, its interrupt line stays raised
; and no further byte would ever interrupt.
drain_uart:
        mov     cx, 64
.byte:
        mov     dx, [port_base]
        in      al, dx
        add     dx, UART_LSR
        in      al, dx
        test    al, LSR_DATA_READY
        jz      .done
        loop    .byte
.done:
        mov     dx, [port_base]
        add     dx, UART_MSR
        in      al, dx
        sub     dx, UART_MSR - 2        ; IIR
        in      al, dx
        ret

close_port:
        cmp     byte [port_open], 0
        je      .done
        cli
        mov     dx, [port_base]
        inc     dx
        mov     al, [old_ier]
        and     al, 0Fh
        out     dx, al
        add     dx, UART_MCR - UART_IER
        mov     al, [old_mcr]
        out     dx, al
        in      al, 21h
        mov     ah, [pic_bit]
        not     ah
        and     al, ah
        or      al, [old_pic]
        out     21h, al
        sti
        push    ds
        lds     dx, [old_port_vector]
        mov     al, [cs:port_vector]
        mov     ah, 25h
        int     21h
        pop     ds
        mov     byte [port_open], 0
.done:
        ret

; The port's interrupt: the bytes into the ring.
port_interrupt:
        push    ax
        push    bx
        push    dx
        push    ds
        push    cs
        pop     ds
        call    take_bytes
        mov     dx, [port_base]
        add     dx, 2
        in      al, dx                  ; IIR: the interrupt is taken
        mov     al, 20h
        out     20h, al
        pop     ds
        pop     dx
        pop     bx
        pop     ax
        iret

; With interrupts off: takes every byte the UART holds into the ring. A byte
; that finds the ring full, or an overrun the UART reports, marks the stream
; as broken: the frames after it cannot be trusted.
take_bytes:
        push    dx
.byte:
        mov     dx, [port_base]
        add     dx, UART_LSR
        in      al, dx
        test    al, LSR_OVERRUN
        jz      .no_overrun
        mov     byte [ring_broken], 1
.no_overrun:
        test    al, LSR_DATA_READY
        jz      .done
        sub     dx, UART_LSR
        in      al, dx
        mov     bx, [ring_head]
        mov     [ring+bx], al
        inc     bx
        and     bx, RING_MASK
        cmp     bx, [ring_tail]
        je      .full
        mov     [ring_head], bx
        jmp     .byte
.full:
        mov     byte [ring_broken], 1
        jmp     .byte
.done:
        pop     dx
        ret

; Returns AL the next received byte; CF when none came before the wait
; begun by start_wait ran out. A broken stream ends the run.
receive_byte:
.poll:
        cmp     byte [ring_broken], 0
        jne     .broken
        cli
        mov     bx, [ring_tail]
        cmp     bx, [ring_head]
        jne     .take
        sti
        call    wait_over
        jc      .done
        cli
        call    take_bytes              ; should the interrupt ever fail us,
        mov     bx, [ring_tail]         ; the timer's still wakes the loop
        cmp     bx, [ring_head]
        jne     .take
        sti                             ; takes effect after the HLT begins,
        hlt                             ; so no byte slips in between
        jmp     .poll
.take:
        sti
        mov     al, [ring+bx]
        inc     bx
        and     bx, RING_MASK
        mov     [ring_tail], bx
        clc
.done:
        ret
.broken:
        mov     si, msg_lost
        jmp     exit_fault

; AL: a byte. Sends it when the UART takes it; a UART that never does ends
; the run like a bridge that does not answer. Begins a wait of its own, so
; it is never called while a receive waits.
send_byte:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     bx, ax
        mov     word [wait_ticks], SEND_TICKS
        mov     word [wait_seconds], SEND_SECONDS
        call    start_wait
.poll:
        mov     dx, [port_base]
        add     dx, UART_LSR
        in      al, dx
        test    al, LSR_THR_EMPTY
        jnz     .send
        call    wait_over
        jnc     .poll
        mov     si, msg_no_bridge
        jmp     exit_fault
.send:
        sub     dx, UART_LSR
        mov     al, bl
        out     dx, al
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; ---------------------------------------------------------------------------
; Waiting: counted in changes of the tick count and of the real-time clock's
; second, never in differences, so that midnight does not end a wait.

start_wait:
        push    cx
        push    dx
        xor     ax, ax
        mov     [ticks_seen], ax
        mov     [seconds_seen], ax
        call    read_ticks
        mov     [last_tick], ax
        call    read_second
        mov     [last_second], al
        pop     dx
        pop     cx
        ret

; CF when the wait has run out.
wait_over:
        push    bx
        push    cx
        push    dx
        call    read_ticks
        cmp     ax, [last_tick]
        je      .clock
        mov     [last_tick], ax
        inc     word [ticks_seen]
.clock:
        call    read_second
        cmp     al, 0FFh
        je      .compare
        cmp     al, [last_second]
        je      .compare
        mov     [last_second], al
        inc     word [seconds_seen]
.compare:
        mov     ax, [ticks_seen]
        cmp     ax, [wait_ticks]
        jae     .over
        mov     ax, [seconds_seen]
        cmp     ax, [wait_seconds]
        jae     .over
        clc
        jmp     .done
.over:
        stc
.done:
        pop     dx
        pop     cx
        pop     bx
        ret

read_ticks:
        push    ds
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     ax, [BIOS_TICKS]
        pop     ds
        ret

; Returns AL the real-time clock's second (BCD), 0FFh when there is no clock
; or it is being updated.
read_second:
        mov     ah, 02h
        stc
        int     1Ah
        mov     al, dh
        jnc     .done
        mov     al, 0FFh
.done:
        ret

; ---------------------------------------------------------------------------
; The console, through the BIOS, in the current attribute.

; Standard input and output: the console device or not (IOCTL 4400h).
find_console:
        xor     bx, bx
        call    device_info
        and     al, 01h                 ; console input
        mov     [stdin_console], al
        mov     bx, 1
        call    device_info
        shr     al, 1
        and     al, 01h                 ; console output
        mov     [stdout_console], al
        ret

; BX: a handle. Returns AL its device bits, the console bits clear when it is
; a file.
device_info:
        mov     ax, 4400h
        int     21h
        jc      .file
        test    dl, 80h
        jz      .file
        mov     al, dl
        ret
.file:
        xor     al, al
        ret

; Reads the screen's shape and the cursor into screen_* and cursor_*.
read_screen:
        push    ds
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     bl, [BIOS_COLUMNS]
        mov     bh, [BIOS_PAGE]
        mov     al, [BIOS_LAST_ROW]
        pop     ds
        or      al, al
        jnz     .rows
        mov     al, 24
.rows:
        mov     [screen_last_row], al
        or      bl, bl
        jnz     .columns
        mov     bl, 80
.columns:
        mov     [screen_columns], bl
        mov     [screen_page], bh
        mov     ah, 03h
        int     10h
        mov     [cursor_column], dl
        mov     [cursor_row], dh
        ret

set_cursor:
        mov     dl, [cursor_column]
        mov     dh, [cursor_row]
        mov     bh, [screen_page]
        mov     ah, 02h
        int     10h
        ret

; SI: bytes, CX: how many. Each is written at the cursor in the current
; attribute; CR, LF, BEL and BS act as the BIOS teletype's do, except that a
; new line at the bottom scrolls in the current attribute.
console_write:
        push    cx
        call    read_screen
        pop     cx
.byte:
        lodsb
        cmp     al, 13
        je      .cr
        cmp     al, 10
        je      .lf
        cmp     al, 7
        je      .bell
        cmp     al, 8
        je      .bs
        push    cx
        mov     bh, [screen_page]
        mov     bl, [attribute]
        mov     cx, 1
        mov     ah, 09h
        int     10h
        pop     cx
        inc     byte [cursor_column]
        mov     al, [cursor_column]
        cmp     al, [screen_columns]
        jb      .moved
        mov     byte [cursor_column], 0
        call    new_line
        jmp     .moved
.cr:
        mov     byte [cursor_column], 0
        jmp     .moved
.lf:
        call    new_line
        jmp     .moved
.bs:
        cmp     byte [cursor_column], 0
        je      .next
        dec     byte [cursor_column]
        jmp     .moved
.bell:
        mov     bh, [screen_page]
        mov     ax, 0E07h
        int     10h
        jmp     .next
.moved:
        call    set_cursor
.next:
        loop    .byte
        ret

; The cursor one row down, the screen scrolled up at the bottom.
new_line:
        mov     al, [cursor_row]
        cmp     al, [screen_last_row]
        jae     .scroll
        inc     byte [cursor_row]
        ret
.scroll:
        push    cx
        mov     ax, 0601h
        mov     bh, [attribute]
        xor     cx, cx
        mov     dh, [screen_last_row]
        mov     dl, [screen_columns]
        dec     dl
        int     10h
        pop     cx
        ret

clear_screen:
        call    read_screen
        mov     ax, 0600h
        mov     bh, [attribute]
        xor     cx, cx
        mov     dh, [screen_last_row]
        mov     dl, [screen_columns]
        dec     dl
        int     10h
        mov     word [cursor_column], 0 ; column and row
        jmp     set_cursor

; AL: the column, 0-based; past the right edge is the last column.
move_to_column:
        push    ax
        call    read_screen
        pop     ax
        cmp     al, [screen_columns]
        jb      .set
        mov     al, [screen_columns]
        dec     al
.set:
        mov     [cursor_column], al
        jmp     set_cursor

; ---------------------------------------------------------------------------
; Breaks and critical errors: Ctrl+C and Ctrl+Break must reach the host run
; as keys, never end this program halfway through a call, and a failing
; write must not abort it either, which would leave the port's interrupt
; pointing into freed memory. The programs it runs get the handlers and the
; BREAK setting it found.

take_breaks:
        mov     ax, 3300h
        int     21h
        mov     [old_break], dl
        mov     ax, 3301h
        xor     dl, dl
        int     21h
        mov     si, taken_vectors
.vector:
        lodsb
        or      al, al
        jz      .done
        mov     ah, 35h
        int     21h
        mov     [si+2], bx
        mov     [si+4], es
        push    cs
        pop     es
        mov     dx, [si]                ; our handler
        mov     al, [si-1]
        mov     ah, 25h
        int     21h
        add     si, 6
        jmp     .vector
.done:
        ret

give_back_breaks:
        mov     si, taken_vectors
.vector:
        lodsb
        or      al, al
        jz      .done
        push    ds
        lds     dx, [si+2]
        mov     ah, 25h
        int     21h
        pop     ds
        add     si, 6
        jmp     .vector
.done:
        mov     ax, 3301h
        mov     dl, [old_break]
        int     21h
        ret

; DOS 3 and later: the call that met the error fails with its DOS error.
fail_critical:
        mov     al, 3
        iret

ignore_break:
        iret

; ---------------------------------------------------------------------------
; Ends.

; SI: the message of a fault of this end. One plain line, on a line of its
; own, then errorlevel 255.
exit_fault:
        push    cs
        pop     ds
        push    cs
        pop     es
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

kaplorcom_name          db      'KAPLORCOM='
kaplorcom_name_length   equ     $ - kaplorcom_name
comspec_name            db      'COMSPEC='
comspec_name_length     equ     $ - comspec_name
wcfile_word             db      'WCFILE '
wcfile_word_length      equ     $ - wcfile_word
default_comspec         db      '\COMMAND.COM', 0
rescan_program          db      'Z:\RESCAN.COM', 0
nul_name                db      'NUL', 0
rescan_tail             db      3, ' /A', 0Dh
blank_fcb               db      0, '           ', 0, 0, 0, 0

; The vectors taken while this program runs: number, our handler, the one
; found (filled in).
taken_vectors:
        db      1Bh
        dw      ignore_break
        dd      0
        db      23h
        dw      ignore_break
        dd      0
        db      24h
        dw      fail_critical
        dd      0
        db      0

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

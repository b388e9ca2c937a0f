# 64-bit code for the disassembler's comparison with objdump: REX prefixes, r8-r15,
# RIP-relative operands, 64-bit immediates, the one-byte and two-byte maps as the
# compiler uses them, SSE on xmm8-xmm15, and VEX-coded AVX and BMI instructions.
        .intel_syntax noprefix
        .code64
        .text
start:
        .irp op, add, or, adc, sbb, and, sub, xor, cmp
        \op byte ptr [rax], r8b
        \op qword ptr [rbx+rcx*8+0x10], rdx
        \op r9b, byte ptr [rsi-8]
        \op r10, qword ptr [rip+0x1000]
        \op al, 1
        \op rax, 0x12345
        \op eax, dword ptr [r12]
        \op r13w, word ptr [r13+0x20]
        .endr
        .irp r, rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15
        push \r
        pop \r
        mov \r, 0x1122334455667788
        mov \r, 0x12345678
        bswap \r
        inc \r
        dec \r
        .endr
        .irp r, ecx, edx, r8d, r15d
        xchg \r, eax
        mov \r, 7
        .endr
        .irp r, al, cl, dl, bl, spl, bpl, sil, dil, r8b, r15b, ah, bh
        mov \r, 1
        .endr
        movsxd rax, dword ptr [rbx]
        movsxd r8, edi
        push 0x12345678
        push 0x12
        imul rax, rbx, 0x1000
        imul ecx, dword ptr [rdx], 5
        insb
        insd
        outsb
        outsd
here:
        .irp cc, o, no, b, ae, e, ne, be, a, s, ns, p, np, l, ge, le, g
        j\cc here
        .endr
        add byte ptr [rax], 1
        or qword ptr [rbx], 0x10000
        and qword ptr [rcx+8], -16
        test al, bl
        test qword ptr [rax], rcx
        xchg bl, byte ptr [rcx]
        xchg rdx, rcx
        mov byte ptr [rax+rbx], dl
        mov qword ptr [rsp+0x20], rax
        mov cl, byte ptr [rbx]
        mov rsi, qword ptr [rdi+rax*8-0x40]
        mov word ptr [rax], ds
        lea rax, [rbx+rcx*2+0x10]
        lea rdi, [rip+0x200]
        mov es, word ptr [rax]
        pop qword ptr [rax]
        nop
        pause
        cbw
        cwde
        cdqe
        cwd
        cdq
        cqo
        fwait
        pushf
        popf
        sahf
        lahf
        movabs al, byte ptr ds:0x1122334455667788
        movabs rax, qword ptr ds:0x1122334455667788
        movabs byte ptr ds:0x1122334455667788, al
        movabs qword ptr ds:0x1122334455667788, rax
        movsb
        movsd
        movsq
        cmpsb
        cmpsq
        test al, 0x80
        test rax, 0x7fffffff
        stosb
        stosd
        stosq
        lodsb
        lodsq
        scasb
        scasd
        rep stosq
        rep movsb
        repne scasb
        rol byte ptr [rax], 3
        ror rax, 4
        rcl rcx, 1
        rcr byte ptr [rbx], cl
        shl r8, 2
        shr rdx, cl
        sar qword ptr [rax], 1
        shl al, 1
        ret 8
        ret
        mov byte ptr [rax], 0x12
        mov qword ptr [rbp-8], 0x12345678
        mov dword ptr [rip+0x100], 1
        enter 0x10, 0
        leave
        .byte 0xcb
        int3
        int 0x80
        iretq
        xlatb
        fld qword ptr [rax]
        fstp tbyte ptr [r8]
        fadd st, st(1)
        fxch st(2)
        fnstsw ax
        fnstcw word ptr [rsp]
        fldcw word ptr [rsp+2]
        fild qword ptr [rax]
        fistp dword ptr [rax]
        fucomip st, st(1)
back:
        loopne back
        loope back
        loop back
        jrcxz back
        in al, 0x60
        out 0x61, eax
        call start
        jmp start
        jmp back
        in al, dx
        out dx, eax
        lock add qword ptr [rax], 1
        lock cmpxchg qword ptr [rdi], rsi
        lock xadd dword ptr [rdi], eax
        hlt
        cmc
        test byte ptr [rax], 0x12
        test qword ptr [rax], 0x12345678
        not rax
        neg r9
        mul rcx
        imul qword ptr [rax]
        div rbx
        idiv r10
        clc
        stc
        cli
        sti
        cld
        std
        inc byte ptr [rax]
        dec qword ptr [rax]
        call qword ptr [rax]
        call r11
        call qword ptr [rip+0x100]
        jmp qword ptr [rax+rbx*8]
        jmp r11
        push qword ptr [rax]
        syscall
        swapgs
        rdtscp
        xgetbv
        ud2
        cpuid
        rdtsc
        nop dword ptr [rax+rax*1+0]
        nop word ptr cs:[rax+rax*1+0]
        endbr64
        .irp cc, o, no, b, ae, e, ne, be, a, s, ns, p, np, l, ge, le, g
        cmov\cc rax, qword ptr [rbx]
        set\cc al
        .endr
        push fs
        pop fs
        push gs
        pop gs
        bt rax, rbx
        bts qword ptr [rax], 4
        btr eax, ebx
        btc rax, 6
        shld rax, rbx, 3
        shrd rax, rbx, cl
        imul rax, qword ptr [rbx]
        cmpxchg byte ptr [rax], bl
        movzx eax, byte ptr [rbx]
        movzx r8d, word ptr [rbx]
        movsx rax, byte ptr [rbx]
        movsx rax, word ptr [rbx]
        popcnt rax, rbx
        tzcnt rax, rbx
        lzcnt eax, ebx
        bsf rax, rbx
        bsr eax, ebx
        xadd rax, rbx
        movnti qword ptr [rax], rbx
        cmpxchg16b xmmword ptr [rax]
        cmpxchg8b qword ptr [rax]
        rdrand rax
        rdseed eax
        fxsave [rax]
        fxsave64 [rax]
        ldmxcsr dword ptr [rax]
        stmxcsr dword ptr [rsp]
        lfence
        mfence
        sfence
        clflush byte ptr [rax]
        prefetchnta byte ptr [rax]
        prefetcht0 byte ptr [rax]
        prefetchw byte ptr [rax]
# SSE as the compiler uses it
        movss xmm0, dword ptr [rip+0x100]
        movsd xmm8, qword ptr [rax]
        movsd qword ptr [rsp+8], xmm15
        movaps xmm1, xmm9
        movups xmmword ptr [rdi], xmm0
        movapd xmm0, xmm1
        movdqa xmm10, xmmword ptr [rsi]
        movdqu xmmword ptr [rdi+0x10], xmm11
        movd xmm0, eax
        movq xmm0, rax
        movq rax, xmm1
        movd eax, xmm2
        movq xmm0, qword ptr [rax]
        movq qword ptr [rax], xmm0
        pxor xmm0, xmm0
        pxor xmm8, xmm9
        por xmm0, xmm1
        pand xmm0, xmm1
        pandn xmm0, xmm1
        paddd xmm0, xmm1
        psubq xmm0, xmm1
        pcmpeqb xmm0, xmmword ptr [rdi]
        pmovmskb eax, xmm0
        pminub xmm0, xmm1
        pshufd xmm0, xmm1, 0
        punpcklqdq xmm0, xmm1
        punpcklbw xmm0, xmm1
        psrldq xmm0, 8
        pslldq xmm1, 4
        psllq xmm0, 3
        psrlw xmm0, 2
        pinsrq xmm0, rax, 1
        pextrq rax, xmm0, 1
        pshufb xmm0, xmm1
        ptest xmm0, xmm1
        pcmpistri xmm0, xmmword ptr [rdi], 0x1a
        addss xmm0, xmm1
        addsd xmm0, qword ptr [rax]
        subsd xmm0, xmm1
        mulsd xmm0, xmm1
        divsd xmm0, xmm1
        sqrtsd xmm0, xmm1
        minsd xmm0, xmm1
        maxsd xmm0, xmm1
        andpd xmm0, xmmword ptr [rip+0x40]
        xorps xmm0, xmm0
        ucomisd xmm0, xmm1
        comiss xmm0, dword ptr [rax]
        cvtsi2sd xmm0, rax
        cvtsi2sd xmm0, eax
        cvtsi2ss xmm1, qword ptr [rax]
        cvttsd2si rax, xmm0
        cvttsd2si eax, xmm0
        cvtsd2ss xmm0, xmm1
        cvtss2sd xmm0, xmm1
        cvtdq2pd xmm0, xmm1
        unpcklpd xmm0, xmm1
        shufps xmm0, xmm1, 0x44
        cmpsd xmm0, xmm1, 1
        cmpps xmm0, xmm1, 4
        roundsd xmm0, xmm1, 9
        crc32 rax, qword ptr [rbx]
        movbe rax, qword ptr [rbx]
# VEX-coded AVX, AVX2 and BMI
        vzeroupper
        vmovdqu ymm0, ymmword ptr [rdi]
        vmovdqu ymmword ptr [rdi+0x20], ymm1
        vmovdqa xmm2, xmm3
        vmovups ymm0, ymmword ptr [rsi]
        vmovaps xmmword ptr [rdi], xmm0
        vpxor ymm0, ymm0, ymm0
        vpxor xmm8, xmm9, xmm10
        vpcmpeqb ymm1, ymm0, ymmword ptr [rdi]
        vpminub ymm2, ymm1, ymm0
        vpmovmskb eax, ymm1
        vpor ymm0, ymm1, ymm2
        vpand xmm0, xmm1, xmm2
        vptest ymm0, ymm0
        vpbroadcastb ymm0, xmm1
        vpbroadcastd xmm0, dword ptr [rax]
        vpshufb ymm0, ymm1, ymm2
        vpaddd ymm0, ymm1, ymm2
        vpsubb xmm0, xmm1, xmm2
        vinserti128 ymm0, ymm1, xmm2, 1
        vextracti128 xmm0, ymm1, 1
        vpermq ymm0, ymm1, 0xd8
        vperm2i128 ymm0, ymm1, ymm2, 0x21
        vaddsd xmm0, xmm1, xmm2
        vmulpd ymm0, ymm1, ymm2
        vxorps xmm0, xmm0, xmm0
        vmovd xmm0, eax
        vmovq rax, xmm0
        vpsrldq ymm0, ymm1, 4
        vpalignr ymm0, ymm1, ymm2, 3
        vpcmpistri xmm0, xmm1, 0x1a
        andn rax, rbx, rcx
        bzhi eax, ebx, ecx
        shlx rax, rbx, rcx
        sarx eax, ebx, ecx
        shrx rax, qword ptr [rbx], rcx
        pdep rax, rbx, rcx
        pext eax, ebx, ecx
        rorx rax, rbx, 7
        mulx rax, rbx, rcx

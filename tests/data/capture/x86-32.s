# 32-bit code for the disassembler's comparison with objdump: the one-byte map, the
# two-byte map (0F), groups, floating point, MMX and SSE, addressing forms and prefixes.
        .intel_syntax noprefix
        .code32
        .text
start:
# arithmetic rows 00-3F in their six forms, and the accumulator forms
        .irp op, add, or, adc, sbb, and, sub, xor, cmp
        \op byte ptr [eax], bl
        \op dword ptr [eax+4], ebx
        \op bl, byte ptr [eax]
        \op ebx, dword ptr [eax-4]
        \op al, 1
        \op eax, 0x12345
        .endr
        add byte ptr [eax], bl
        add dword ptr [ebx+ecx*4+0x10], edx
        add cl, byte ptr [esi-8]
        add eax, dword ptr [ebp-8]
        add al, 0x12
        add eax, 0x12345678
        push es
        pop es
        or byte ptr [edi], al
        or ecx, dword ptr [0x00401000]
        or al, 1
        or eax, 0x100
        push cs
        adc eax, ebx
        adc al, 7
        push ss
        pop ss
        sbb edx, dword ptr [esp+4]
        sbb eax, 0x1000
        push ds
        pop ds
        and word ptr [eax], bx
        and eax, 0xff00ff00
        daa
        sub esp, dword ptr [ebp+0x100]
        sub al, 3
        das
        xor eax, eax
        xor al, 0x55
        aaa
        cmp ebx, dword ptr [eax+ebx*2]
        cmp eax, 0x7fffffff
        aas
        mov eax, dword ptr es:[ebx]
        mov eax, dword ptr cs:[ebx]
        mov eax, dword ptr ss:[ebx]
        mov eax, dword ptr ds:[ebx]
        mov eax, dword ptr fs:[0]
        mov eax, dword ptr gs:[0x14]
# 40-6F, 90-97, B0-BF and the byte registers
        .irp r, eax, ecx, edx, ebx, esp, ebp, esi, edi
        inc \r
        dec \r
        push \r
        pop \r
        mov \r, 0x12345678
        bswap \r
        .endr
        .irp r, ecx, edx, ebx, esp, ebp, esi, edi
        xchg \r, eax
        .endr
        .irp r, al, cl, dl, bl, ah, ch, dh, bh
        mov \r, 1
        .endr
        inc eax
        inc edi
        dec ecx
        dec esi
        push ebp
        push edi
        pop ebx
        pop esp
        pusha
        popa
        bound eax, qword ptr [ebx]
        arpl word ptr [eax], bx
        push 0x12345678
        imul eax, ebx, 0x1000
        push 0x12
        imul ecx, dword ptr [edx], 5
        insb
        insd
        outsb
        outsd
        mov ax, bx
        mov ax, word ptr [bx+si]
        mov eax, dword ptr [bp+di+8]
# 70-7F conditional jumps, short and near
here:
        .irp cc, o, no, b, ae, e, ne, be, a, s, ns, p, np, l, ge, le, g
        j\cc here
        .endr
        jo start
        jno start
        jb start
        jae start
        je start
        jne start
        jbe start
        ja start
        js start
        jns start
        jp start
        jnp start
        jl start
        jge start
        jle start
        jg start
# 80-8F
        add byte ptr [eax], 1
        .byte 0x82, 0xc0, 0x01
        or dword ptr [ebx], 0x10000
        and dword ptr [ecx+8], -16
        sub eax, 1
        xor ecx, 0x7f
        cmp byte ptr [esi], 0x20
        adc dword ptr [eax], 3
        sbb ebx, 0x12345
        test al, bl
        test dword ptr [eax], ecx
        xchg bl, byte ptr [ecx]
        xchg edx, ecx
        mov byte ptr [eax+ebx], dl
        mov dword ptr [esp+0x20], eax
        mov cl, byte ptr [ebx]
        mov esi, dword ptr [edi+eax*8-0x40]
        mov word ptr [eax], ds
        lea eax, [ebx+ecx*2+0x10]
        mov es, word ptr [eax]
        pop dword ptr [eax]
# 90-9F
        nop
        xchg ecx, eax
        xchg edi, eax
        cwde
        cbw
        cdq
        call 0x1234:0x56789abc
        fwait
        pushf
        popf
        sahf
        lahf
# A0-AF
        mov al, byte ptr ds:[0x12345678]
        mov eax, dword ptr ds:[0x12345678]
        mov byte ptr ds:[0x12345678], al
        mov dword ptr ds:[0x12345678], eax
        movsb
        movsd
        cmpsb
        cmpsd
        test al, 0x80
        test eax, 0x80000000
        stosb
        stosd
        lodsb
        lodsd
        scasb
        scasd
        rep stosd
        rep movsb
        repne scasb
# B0-BF
        mov al, 1
        mov bh, 2
        mov eax, 0x12345678
        mov edi, 0
# C0-CF
        rol byte ptr [eax], 3
        ror eax, 4
        rcl ecx, 1
        shl al, 1
        .byte 0xf1
        rcr byte ptr [ebx], cl
        shl eax, 2
        shr edx, cl
        sar dword ptr [eax], 1
        ret 8
        ret
        les eax, fword ptr [ebx]
        lds ecx, fword ptr [eax]
        mov byte ptr [eax], 0x12
        mov dword ptr [ebp-4], 0x12345678
        enter 0x10, 0
        leave
        retf 4
        retf
        int3
        int 0x80
        into
        iret
# D0-DF
        aam
        aad
        xlatb
        fadd dword ptr [eax]
        fmul st, st(1)
        fcom st(2)
        fcomp dword ptr [ebx]
        fsub st, st(3)
        fsubr dword ptr [eax]
        fdiv st, st(4)
        fdivr st, st(5)
        fld dword ptr [eax]
        fld st(1)
        fxch st(2)
        fst dword ptr [eax]
        fstp dword ptr [eax]
        fldenv [eax]
        fldcw word ptr [eax]
        fnstenv [eax]
        fnstcw word ptr [eax]
        fnop
        fchs
        fabs
        ftst
        fxam
        fld1
        fldl2t
        fldl2e
        fldpi
        fldlg2
        fldln2
        fldz
        f2xm1
        fyl2x
        fptan
        fpatan
        fxtract
        fprem1
        fdecstp
        fincstp
        fprem
        fyl2xp1
        fsqrt
        fsincos
        frndint
        fscale
        fsin
        fcos
        fiadd dword ptr [eax]
        fimul dword ptr [eax]
        ficom dword ptr [eax]
        ficomp dword ptr [eax]
        fisub dword ptr [eax]
        fisubr dword ptr [eax]
        fidiv dword ptr [eax]
        fidivr dword ptr [eax]
        fcmovb st, st(1)
        fcmove st, st(2)
        fcmovbe st, st(3)
        fcmovu st, st(4)
        fucompp
        fild dword ptr [eax]
        fisttp dword ptr [eax]
        fist dword ptr [eax]
        fistp dword ptr [eax]
        fld tbyte ptr [eax]
        fstp tbyte ptr [eax]
        fcmovnb st, st(1)
        fcmovne st, st(1)
        fcmovnbe st, st(1)
        fcmovnu st, st(1)
        fnclex
        fninit
        fucomi st, st(1)
        fcomi st, st(2)
        fadd qword ptr [eax]
        fmul qword ptr [eax]
        fcom qword ptr [eax]
        fcomp qword ptr [eax]
        fsub qword ptr [eax]
        fsubr qword ptr [eax]
        fdiv qword ptr [eax]
        fdivr qword ptr [eax]
        .byte 0xdc, 0xc1, 0xdc, 0xc9, 0xdc, 0xe1, 0xdc, 0xe9, 0xdc, 0xf1, 0xdc, 0xf9
        fld qword ptr [eax]
        fisttp qword ptr [eax]
        fst qword ptr [eax]
        fstp qword ptr [eax]
        frstor [eax]
        fnsave [eax]
        fnstsw word ptr [eax]
        ffree st(1)
        fst st(2)
        fstp st(3)
        fucom st(4)
        fucomp st(5)
        fiadd word ptr [eax]
        fimul word ptr [eax]
        ficom word ptr [eax]
        ficomp word ptr [eax]
        fisub word ptr [eax]
        fisubr word ptr [eax]
        fidiv word ptr [eax]
        fidivr word ptr [eax]
        .byte 0xde, 0xc1, 0xde, 0xc9, 0xde, 0xd9, 0xde, 0xe1, 0xde, 0xe9, 0xde, 0xf1, 0xde, 0xf9
        fild word ptr [eax]
        fisttp word ptr [eax]
        fist word ptr [eax]
        fistp word ptr [eax]
        fbld tbyte ptr [eax]
        fild qword ptr [eax]
        fbstp tbyte ptr [eax]
        fistp qword ptr [eax]
        fnstsw ax
        fucomip st, st(1)
        fcomip st, st(1)
# E0-EF
back:
        loopne back
        loope back
        loop back
        jecxz back
        in al, 0x60
        in eax, 0x60
        out 0x61, al
        out 0x61, eax
        call start
        jmp start
        jmp 0x1234:0x56789abc
        jmp start2
start2:
        in al, dx
        in eax, dx
        out dx, al
        out dx, eax
# F0-FF
        lock add dword ptr [eax], 1
        hlt
        cmc
        test byte ptr [eax], 0x12
        test dword ptr [eax], 0x12345678
        not eax
        neg byte ptr [ebx]
        mul ecx
        imul dword ptr [eax]
        div ebx
        idiv byte ptr [eax]
        clc
        stc
        cli
        sti
        cld
        std
        inc byte ptr [eax]
        dec byte ptr [eax]
        inc dword ptr [eax]
        dec dword ptr [eax]
        call dword ptr [eax]
        call fword ptr [eax]
        jmp dword ptr [eax+ebx*4]
        jmp fword ptr [eax]
        push dword ptr [eax]
# two-byte map
        sldt word ptr [eax]
        str word ptr [eax]
        lldt word ptr [eax]
        ltr word ptr [eax]
        verr word ptr [eax]
        verw word ptr [eax]
        sgdt [eax]
        sidt [eax]
        lgdt [eax]
        lidt [eax]
        smsw word ptr [eax]
        lmsw word ptr [eax]
        invlpg byte ptr [eax]
        lar eax, word ptr [ebx]
        lsl eax, ebx
        clts
        syscall
        sysret
        femms
        getsec
        ud1 eax, dword ptr [ebx]
        .byte 0x0f, 0xff, 0x00
        .byte 0x0f, 0x19, 0x00, 0x0f, 0x1d, 0x00
        invd
        wbinvd
        ud2
        prefetch byte ptr [eax]
        prefetchw byte ptr [eax]
        movups xmm0, xmmword ptr [eax]
        movupd xmm1, xmm2
        movss xmm0, dword ptr [eax]
        movsd xmm1, qword ptr [eax]
        movups xmmword ptr [eax], xmm0
        movss dword ptr [eax], xmm1
        movlps xmm0, qword ptr [eax]
        movhlps xmm0, xmm1
        movlpd qword ptr [eax], xmm0
        unpcklps xmm0, xmm1
        unpckhpd xmm0, xmm1
        movhps xmm0, qword ptr [eax]
        movlhps xmm0, xmm1
        movhpd qword ptr [eax], xmm0
        prefetchnta byte ptr [eax]
        prefetcht0 byte ptr [eax]
        prefetcht1 byte ptr [eax]
        prefetcht2 byte ptr [eax]
        nop dword ptr [eax+eax*1+0]
        nop word ptr [eax+eax*1+0]
        mov eax, cr0
        mov cr3, eax
        mov eax, dr7
        mov dr0, eax
        movaps xmm0, xmm1
        movapd xmmword ptr [eax], xmm2
        cvtpi2ps xmm0, mm1
        cvtsi2ss xmm0, eax
        cvtsi2sd xmm1, dword ptr [eax]
        movntps xmmword ptr [eax], xmm0
        cvttps2pi mm0, xmm1
        cvttss2si eax, xmm0
        cvttsd2si eax, qword ptr [eax]
        cvtps2pi mm0, xmm1
        cvtss2si eax, xmm1
        cvtsd2si eax, xmm1
        ucomiss xmm0, xmm1
        ucomisd xmm0, qword ptr [eax]
        comiss xmm0, xmm1
        comisd xmm0, xmm1
        wrmsr
        rdtsc
        rdmsr
        rdpmc
        sysenter
        sysexit
        cmovo eax, ebx
        cmovno eax, ebx
        cmovb eax, dword ptr [ebx]
        cmovae eax, ebx
        cmove eax, ebx
        cmovne eax, ebx
        cmovbe eax, ebx
        cmova eax, ebx
        cmovs eax, ebx
        cmovns eax, ebx
        cmovp eax, ebx
        cmovnp eax, ebx
        cmovl eax, ebx
        cmovge eax, ebx
        cmovle eax, ebx
        cmovg eax, ebx
        movmskps eax, xmm1
        sqrtps xmm0, xmm1
        sqrtsd xmm0, xmm1
        rsqrtps xmm0, xmm1
        rcpss xmm0, xmm1
        andps xmm0, xmm1
        andnpd xmm0, xmm1
        orps xmm0, xmm1
        xorpd xmm0, xmm1
        addps xmm0, xmm1
        addsd xmm0, qword ptr [eax]
        mulss xmm0, xmm1
        cvtps2pd xmm0, xmm1
        cvtsd2ss xmm0, xmm1
        cvtdq2ps xmm0, xmm1
        cvttps2dq xmm0, xmm1
        subpd xmm0, xmm1
        minss xmm0, xmm1
        divsd xmm0, xmm1
        maxps xmm0, xmm1
        punpcklbw mm0, mm1
        punpcklwd xmm0, xmm1
        punpckldq mm0, dword ptr [eax]
        packsswb xmm0, xmm1
        pcmpgtb mm0, mm1
        pcmpgtw xmm0, xmm1
        pcmpgtd mm0, mm1
        packuswb xmm0, xmm1
        punpckhbw mm0, mm1
        punpckhwd xmm0, xmm1
        punpckhdq mm0, mm1
        packssdw xmm0, xmm1
        punpcklqdq xmm0, xmm1
        punpckhqdq xmm0, xmm1
        movd mm0, eax
        movd xmm0, dword ptr [eax]
        movq mm0, mm1
        movdqa xmm0, xmmword ptr [eax]
        movdqu xmm1, xmm2
        pshufw mm0, mm1, 0x1b
        pshufd xmm0, xmm1, 0x1b
        pshufhw xmm0, xmm1, 0x1b
        pshuflw xmm0, xmm1, 0x1b
        psrlw mm0, 2
        psraw xmm0, 3
        psllw mm1, 4
        psrld xmm0, 2
        psrad mm0, 3
        pslld xmm0, 4
        psrlq mm0, 2
        psrldq xmm0, 3
        psllq xmm0, 4
        pslldq xmm0, 5
        pcmpeqb mm0, mm1
        pcmpeqw xmm0, xmm1
        pcmpeqd xmm0, xmm1
        emms
        haddpd xmm0, xmm1
        hsubps xmm0, xmm1
        movd eax, mm0
        movd dword ptr [eax], xmm0
        movq xmm0, xmm1
        movq qword ptr [eax], mm0
        movdqa xmmword ptr [eax], xmm0
        movdqu xmmword ptr [eax], xmm1
        seto al
        setno byte ptr [eax]
        setb al
        setae al
        sete al
        setne al
        setbe al
        seta al
        sets al
        setns al
        setp al
        setnp al
        setl al
        setge al
        setle al
        setg al
        push fs
        pop fs
        cpuid
        bt eax, ebx
        shld eax, ebx, 3
        shld dword ptr [eax], ebx, cl
        push gs
        pop gs
        rsm
        bts dword ptr [eax], ebx
        shrd eax, ebx, 5
        shrd eax, ebx, cl
        fxsave [eax]
        fxrstor [eax]
        ldmxcsr dword ptr [eax]
        stmxcsr dword ptr [eax]
        lfence
        mfence
        sfence
        clflush byte ptr [eax]
        imul eax, dword ptr [ebx]
        cmpxchg byte ptr [eax], bl
        cmpxchg dword ptr [eax], ebx
        lss eax, fword ptr [ebx]
        btr eax, ebx
        lfs eax, fword ptr [ebx]
        lgs eax, fword ptr [ebx]
        movzx eax, byte ptr [ebx]
        movzx eax, word ptr [ebx]
        popcnt eax, ebx
        bt eax, 3
        bts dword ptr [eax], 4
        btr eax, 5
        btc eax, 6
        btc eax, ebx
        bsf eax, ebx
        bsr eax, dword ptr [ebx]
        tzcnt eax, ebx
        lzcnt eax, ebx
        movsx eax, byte ptr [ebx]
        movsx eax, bx
        xadd byte ptr [eax], bl
        xadd eax, ebx
        cmpps xmm0, xmm1, 1
        cmpsd xmm0, xmm1, 2
        movnti dword ptr [eax], ebx
        pinsrw mm0, eax, 1
        pinsrw xmm0, eax, 2
        pextrw eax, mm0, 1
        pextrw eax, xmm1, 2
        shufps xmm0, xmm1, 0x44
        shufpd xmm0, xmm1, 1
        cmpxchg8b qword ptr [eax]
        bswap eax
        bswap edi
        addsubpd xmm0, xmm1
        psrlw mm0, mm1
        psrld xmm0, xmm1
        psrlq mm0, mm1
        paddq xmm0, xmm1
        pmullw mm0, mm1
        movq qword ptr [eax], xmm0
        movq2dq xmm0, mm1
        movdq2q mm0, xmm1
        pmovmskb eax, mm1
        pmovmskb eax, xmm1
        psubusb mm0, mm1
        psubusw xmm0, xmm1
        pminub mm0, mm1
        pand xmm0, xmm1
        paddusb mm0, mm1
        paddusw xmm0, xmm1
        pmaxub mm0, mm1
        pandn xmm0, xmm1
        pavgb mm0, mm1
        psraw xmm0, xmm1
        psrad mm0, mm1
        pavgw xmm0, xmm1
        pmulhuw mm0, mm1
        pmulhw xmm0, xmm1
        cvttpd2dq xmm0, xmm1
        cvtdq2pd xmm0, xmm1
        cvtpd2dq xmm0, xmm1
        movntq qword ptr [eax], mm0
        movntdq xmmword ptr [eax], xmm0
        psubsb mm0, mm1
        psubsw xmm0, xmm1
        pminsw mm0, mm1
        por xmm0, xmm1
        paddsb mm0, mm1
        paddsw xmm0, xmm1
        pmaxsw mm0, mm1
        pxor xmm0, xmm1
        lddqu xmm0, [eax]
        psllw mm0, mm1
        pslld xmm0, xmm1
        psllq mm0, mm1
        pmuludq xmm0, xmm1
        pmaddwd mm0, mm1
        psadbw xmm0, xmm1
        maskmovq mm0, mm1
        maskmovdqu xmm0, xmm1
        psubb mm0, mm1
        psubw xmm0, xmm1
        psubd mm0, mm1
        psubq xmm0, xmm1
        paddb mm0, mm1
        paddw xmm0, xmm1
        paddd mm0, mm1
# three-byte maps
        pshufb xmm0, xmm1
        phaddw mm0, mm1
        pmaddubsw xmm0, xmm1
        pmulhrsw xmm0, xmm1
        pblendvb xmm0, xmm1, xmm0
        ptest xmm0, xmm1
        pabsd xmm0, xmm1
        pmovsxbw xmm0, xmm1
        pmovzxdq xmm0, qword ptr [eax]
        pcmpeqq xmm0, xmm1
        packusdw xmm0, xmm1
        pminsd xmm0, xmm1
        pmulld xmm0, xmm1
        movbe eax, dword ptr [ebx]
        crc32 eax, byte ptr [ebx]
        crc32 eax, ebx
        roundsd xmm0, xmm1, 4
        blendps xmm0, xmm1, 5
        palignr xmm0, xmm1, 3
        pextrb eax, xmm0, 1
        pextrd eax, xmm0, 2
        pinsrd xmm0, eax, 3
        insertps xmm0, xmm1, 0x10
        pcmpistri xmm0, xmm1, 0x0c
# addressing forms
        mov eax, dword ptr [esp]
        mov eax, dword ptr [ebp]
        mov eax, dword ptr [eax*4+0x1000]
        mov eax, dword ptr [esp+eax*2+0x7f]
        mov eax, dword ptr [ebx-0x80]
        mov eax, dword ptr [ebx+0x12345678]
        mov al, byte ptr [bx+di+0x10]
        mov ax, word ptr [0x1234]
        .byte 0x67, 0x8b, 0x46, 0x10
        .byte 0x66, 0x67, 0x89, 0x00
        endbr32
        pause

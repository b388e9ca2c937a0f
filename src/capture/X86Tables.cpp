/*
 * Holds the x86 opcode tables as constant text rows, plus the lookups that pick one row for a
 * decoded opcode. The one-byte and 0F maps are full 256-entry arrays indexed by opcode. The
 * prefix-selected rows of the 0F, 0F 38 and 0F 3A maps are written as sparse opcode lists, which
 * byOpcode expands at compile time into 256-entry tables, so their accessors are plain indexes.
 * VEX-only rows are found by a linear search on map, opcode and prefix, group rows by letter and
 * ModRM reg, and the D8-DF escapes by memory or register form, with a second table keyed by rm for
 * register slots left null. oneByte64 supplies the few one-byte entries that differ in 64-bit
 * mode. All data is constant and no function keeps state, so calls may come in any order.
 */
#include "capture/X86Tables.h"

#include <string_view>

namespace hj::capture::x86 {

// clang-format off

// The one-byte map, in opcode order (32-bit code).
const char* const kOneByte[256] = {
    // 00
    "add     #Eb , #Gb ", "add     #Ev , #Gv ", "add     #Gb , #Eb ", "add     #Gv , #Ev ",
    "add     al, #Hb ", "add     @eax, #Hz ", "push    es", "pop     es",
    "or      #Eb , #Gb ", "or      #Ev , #Gv ", "or      #Gb , #Eb ", "or      #Gv , #Ev ",
    "or      al, #Hb ", "or      @eax, #Hz ", "push    cs", "@c2",
    // 10
    "adc     #Eb , #Gb ", "adc     #Ev , #Gv ", "adc     #Gb , #Eb ", "adc     #Gv , #Ev ",
    "adc     al, #Hb ", "adc     @eax, #Hz ", "push    ss", "pop     ss",
    "sbb     #Eb , #Gb ", "sbb     #Ev , #Gv ", "sbb     #Gb , #Eb ", "sbb     #Gv , #Ev ",
    "sbb     al, #Hb ", "sbb     @eax, #Hz ", "push    ds", "pop     ds",
    // 20
    "and     #Eb , #Gb ", "and     #Ev , #Gv ", "and     #Gb , #Eb ", "and     #Gv , #Ev ",
    "and     al, #Hb ", "and     @eax, #Hz ", "@pe", "daa",
    "sub     #Eb , #Gb ", "sub     #Ev , #Gv ", "sub     #Gb , #Eb ", "sub     #Gv , #Ev ",
    "sub     al, #Hb ", "sub     @eax, #Hz ", "@pc", "das",
    // 30
    "xor     #Eb , #Gb ", "xor     #Ev , #Gv ", "xor     #Gb , #Eb ", "xor     #Gv , #Ev ",
    "xor     al, #Hb ", "xor     @eax, #Hz ", "@ps", "aaa",
    "cmp     #Eb , #Gb ", "cmp     #Ev , #Gv ", "cmp     #Gb , #Eb ", "cmp     #Gv , #Ev ",
    "cmp     al, #Hb ", "cmp     @eax, #Hz ", "@pd", "aas",
    // 40
    "inc     @r0", "inc     @r1", "inc     @r2", "inc     @r3", "inc     @r4", "inc     @r5", "inc     @r6", "inc     @r7",
    "dec     @r0", "dec     @r1", "dec     @r2", "dec     @r3", "dec     @r4", "dec     @r5", "dec     @r6", "dec     @r7",
    // 50
    "push    @r0", "push    @r1", "push    @r2", "push    @r3", "push    @r4", "push    @r5", "push    @r6", "push    @r7",
    "pop     @r0", "pop     @r1", "pop     @r2", "pop     @r3", "pop     @r4", "pop     @r5", "pop     @r6", "pop     @r7",
    // 60
    "@o2pushaw@o4pusha", "@o2popaw@o4popa", "bound   #Gv , #Ma ", "arpl    #Ew , #Gw ",
    "@pf", "@pg", "@so", "@sa",
    "push    #Hz ", "imul    #Gv , #Ev , #Hz ", "push    #Hb ", "imul    #Gv , #Ev , #Hb ",
    "insb", "@o2insw@o4insd", "outsb", "@o2outsw@o4outsd",
    // 70
    "jo      #Jb ", "jno     #Jb ", "jb      #Jb ", "jae     #Jb ", "je      #Jb ", "jne     #Jb ", "jbe     #Jb ", "ja      #Jb ",
    "js      #Jb ", "jns     #Jb ", "jp      #Jb ", "jnp     #Jb ", "jl      #Jb ", "jge     #Jb ", "jle     #Jb ", "jg      #Jb ",
    // 80
    "@ga#Eb , #Ib ", "@ga#Ev , #Iz ", "@ga#Eb , #Ib ", "@ga#Ev , #Ib ",
    "test    #Eb , #Gb ", "test    #Ev , #Gv ", "xchg    #Eb , #Gb ", "xchg    #Ev , #Gv ",
    "mov     #Eb , #Gb ", "mov     #Ev , #Gv ", "mov     #Gb , #Eb ", "mov     #Gv , #Ev ",
    "mov     #Ew , #Sw ", "lea     #Gv , #M ", "mov     #Sw , #Ew ", "@gj#Ev ",
    // 90
    "nop", "xchg    @r1, @eax", "xchg    @r2, @eax", "xchg    @r3, @eax",
    "xchg    @r4, @eax", "xchg    @r5, @eax", "xchg    @r6, @eax", "xchg    @r7, @eax",
    "@o2cbw@o4cwde@o8cdqe", "@o2cwd@o4cdq@o8cqo", "call    #Ap ", "fwait",
    "@o2pushfw@o4pushf@o8pushf", "@o2popfw@o4popf@o8popf", "sahf", "lahf",
    // A0
    "mov     al, #Ob ", "mov     @eax, #Ov ", "mov     #Ob , al", "mov     #Ov , @eax",
    "movsb", "@o2movsw@o4movsd@o8movsq", "cmpsb", "@o2cmpsw@o4cmpsd@o8cmpsq",
    "test    al, #Hb ", "test    @eax, #Hz ", "stosb", "@o2stosw@o4stosd@o8stosq",
    "lodsb", "@o2lodsw@o4lodsd@o8lodsq", "scasb", "@o2scasw@o4scasd@o8scasq",
    // B0
    "mov     @b0, #Hb ", "mov     @b1, #Hb ", "mov     @b2, #Hb ", "mov     @b3, #Hb ",
    "mov     @b4, #Hb ", "mov     @b5, #Hb ", "mov     @b6, #Hb ", "mov     @b7, #Hb ",
    "mov     @r0, #Lv ", "mov     @r1, #Lv ", "mov     @r2, #Lv ", "mov     @r3, #Lv ",
    "mov     @r4, #Lv ", "mov     @r5, #Lv ", "mov     @r6, #Lv ", "mov     @r7, #Lv ",
    // C0
    "@gb#Eb , #Ib ", "@gb#Ev , #Ib ", "ret     #Hw ", "ret",
    "les     #Gv , #Mp ", "lds     #Gv , #Mp ", "@gk#Eb , #Ib ", "@gk#Ev , #Iz ",
    "enter   #Hw , #Hb ", "leave", "retf    #Hw ", "retf",
    "int3", "int     #Hb ", "into", "@o2iretw@o4iret@o8iretq",
    // D0
    "@gb#Eb , 1", "@gb#Ev , 1", "@gb#Eb , cl", "@gb#Ev , cl",
    "aam     #Hb ", "aad     #Hb ", nullptr, "xlat",
    "@ca", "@cb", "@cc", "@cd", "@ce", "@cf", "@cg", "@ch",
    // E0
    "loopne  #Jb ", "loope   #Jb ", "loop    #Jb ", "@a2jcxz@a4jecxz@a8jrcxz #Jb ",
    "in      al, #Hb ", "in      @eax, #Hb ", "out     #Hb , al", "out     #Hb , @eax",
    "call    #Jz ", "jmp     #Jz ", "jmp     #Ap ", "jmp     #Jb ",
    "in      al, dx", "in      @eax, dx", "out     dx, al", "out     dx, @eax",
    // F0
    "lock", "int1", "repne", "rep", "hlt", "cmc", "@gc#Eb ", "@gc#Ev ",
    "clc", "stc", "cli", "sti", "cld", "std", "@gd#Eb ", "@ge",
};

// The two-byte map (after 0F).
const char* const kTwoByte[256] = {
    // 00
    "@gf", "@gg", "lar     #Gv , #Ew ", "lsl     #Gv , #Ew ", "???", "syscall", "clts", "sysret",
    "invd", "wbinvd", "???", "ud2", "???", "@gq#Mb ", "femms", "???",
    // 10
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m",
    "@gp#Mb ", "nop     #Ev ", "nop     #Ev ", "nop     #Ev ", "nop     #Ev ", "nop     #Ev ", "@m", "nop     #Ev ",
    // 20
    "mov     #Ry , #Cy ", "mov     #Ry , #Dy ", "mov     #Cy , #Ry ", "mov     #Dy , #Ry ",
    "mov     #Rd , #Td ", "???", "mov     #Td , #Rd ", "???",
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m",
    // 30
    "wrmsr", "rdtsc", "rdmsr", "rdpmc", "sysenter", "sysexit", "???", "getsec",
    "@t8", "???", "@ta", "???", "???", "???", "???", "???",
    // 40
    "cmovo   #Gv , #Ev ", "cmovno  #Gv , #Ev ", "cmovb   #Gv , #Ev ", "cmovae  #Gv , #Ev ",
    "cmove   #Gv , #Ev ", "cmovne  #Gv , #Ev ", "cmovbe  #Gv , #Ev ", "cmova   #Gv , #Ev ",
    "cmovs   #Gv , #Ev ", "cmovns  #Gv , #Ev ", "cmovp   #Gv , #Ev ", "cmovnp  #Gv , #Ev ",
    "cmovl   #Gv , #Ev ", "cmovge  #Gv , #Ev ", "cmovle  #Gv , #Ev ", "cmovg   #Gv , #Ev ",
    // 50
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m",
    // 60
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m",
    // 70
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "emms",
    "???", "???", "???", "???", "@m", "@m", "@m", "@m",
    // 80
    "jo      #Jz ", "jno     #Jz ", "jb      #Jz ", "jae     #Jz ", "je      #Jz ", "jne     #Jz ", "jbe     #Jz ", "ja      #Jz ",
    "js      #Jz ", "jns     #Jz ", "jp      #Jz ", "jnp     #Jz ", "jl      #Jz ", "jge     #Jz ", "jle     #Jz ", "jg      #Jz ",
    // 90
    "seto    #Eb ", "setno   #Eb ", "setb    #Eb ", "setae   #Eb ", "sete    #Eb ", "setne   #Eb ", "setbe   #Eb ", "seta    #Eb ",
    "sets    #Eb ", "setns   #Eb ", "setp    #Eb ", "setnp   #Eb ", "setl    #Eb ", "setge   #Eb ", "setle   #Eb ", "setg    #Eb ",
    // A0
    "push    fs", "pop     fs", "cpuid", "bt      #Ev , #Gv ",
    "shld    #Ev , #Gv , #Hb ", "shld    #Ev , #Gv , cl", "???", "???",
    "push    gs", "pop     gs", "rsm", "bts     #Ev , #Gv ",
    "shrd    #Ev , #Gv , #Hb ", "shrd    #Ev , #Gv , cl", "@go", "imul    #Gv , #Ev ",
    // B0
    "cmpxchg #Eb , #Gb ", "cmpxchg #Ev , #Gv ", "lss     #Gv , #Mp ", "btr     #Ev , #Gv ",
    "lfs     #Gv , #Mp ", "lgs     #Gv , #Mp ", "movzx   #Gv , #Eb ", "movzx   #Gv , #Ew ",
    "@m", "ud1     #Gv , #Ev ", "@gh#Ev , #Ib ", "btc     #Ev , #Gv ",
    "@m", "@m", "movsx   #Gv , #Eb ", "movsx   #Gv , #Ew ",
    // C0
    "xadd    #Eb , #Gb ", "xadd    #Ev , #Gv ", "@m", "@m", "@m", "@m", "@m", "@gi",
    "bswap   @r0", "bswap   @r1", "bswap   @r2", "bswap   @r3", "bswap   @r4", "bswap   @r5", "bswap   @r6", "bswap   @r7",
    // D0
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m",
    // E0
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m",
    // F0
    "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "@m", "ud0     #Gd , #Ed ",
};

namespace {

// MMX form without a prefix, SSE2 form with 66.
#define MX(name) PrefixRows{name " #Pq , #Qq ", name " #Vx , #Wx ", nullptr, nullptr}
// Packed single, packed double, scalar single, scalar double.
#define PS4(name) PrefixRows{name "ps #Vx , #Wx ", name "pd #Vx , #Wx ", name "ss #Vx , #Wd ", name "sd #Vx , #Wq "}
// Packed single with no prefix and packed double with 66; F3 and F2 have no form. The name is
// joined to the suffix by string-literal concatenation, so P2("unpckl") yields "unpcklps #Vx , #Wx
// " and "unpcklpd #Vx , #Wx ".
#define P2(name) PrefixRows{name "ps #Vx , #Wx ", name "pd #Vx , #Wx ", nullptr, nullptr}
// Only the 66 slot is filled. The other three prefix choices stay null, meaning the opcode has no
// listed form without 66.
#define X66(row) PrefixRows{nullptr, row, nullptr, nullptr}

// One sparse entry of a prefix-selected map. byOpcode copies its rows into the slot its opcode
// names, so listing an opcode here is all that is needed to make it decodable.
struct PrefixEntry {
    // The opcode's last byte, used directly as the index into the expanded 256-slot table.
    std::uint8_t opcode;
    // Four rows in the order the macros fill them: no prefix, 66, F3, F2. A null member means that
    // prefix gives no instruction for this opcode.
    PrefixRows rows;
};

constexpr PrefixEntry kTwoBytePrefix[] = {
    {0x10, {"movups #Vx , #Wx ", "movupd #Vx , #Wx ", "movss #Vx , #Wd ", "movsd #Vx , #Wq "}},
    {0x11, {"movups #Wx , #Vx ", "movupd #Wx , #Vx ", "movss #Wd , #Vx ", "movsd #Wq , #Vx "}},
    {0x12, {"movlps #Vx , #Wq ", "movlpd #Vx , #Mq ", "movsldup #Vx , #Wx ", "movddup #Vx , #Wq "}},
    {0x13, {"movlps #Mq , #Vx ", "movlpd #Mq , #Vx ", nullptr, nullptr}},
    {0x14, P2("unpckl")},
    {0x15, P2("unpckh")},
    {0x16, {"movhps #Vx , #Wq ", "movhpd #Vx , #Mq ", "movshdup #Vx , #Wx ", nullptr}},
    {0x17, {"movhps #Mq , #Vx ", "movhpd #Mq , #Vx ", nullptr, nullptr}},
    {0x1E, {"nop     #Ev ", nullptr, "nop     #Ev ", nullptr}},
    {0x28, P2("mova")},
    {0x29, {"movaps #Wx , #Vx ", "movapd #Wx , #Vx ", nullptr, nullptr}},
    {0x2A, {"cvtpi2ps #Vx , #Qq ", "cvtpi2pd #Vx , #Qq ", "cvtsi2ss #Vx , #Ey ", "cvtsi2sd #Vx , #Ey "}},
    {0x2B, {"movntps #Mx , #Vx ", "movntpd #Mx , #Vx ", nullptr, nullptr}},
    {0x2C, {"cvttps2pi #Pq , #Wq ", "cvttpd2pi #Pq , #Wx ", "cvttss2si #Gy , #Wd ", "cvttsd2si #Gy , #Wq "}},
    {0x2D, {"cvtps2pi #Pq , #Wq ", "cvtpd2pi #Pq , #Wx ", "cvtss2si #Gy , #Wd ", "cvtsd2si #Gy , #Wq "}},
    {0x2E, {"ucomiss #Vx , #Wd ", "ucomisd #Vx , #Wq ", nullptr, nullptr}},
    {0x2F, {"comiss #Vx , #Wd ", "comisd #Vx , #Wq ", nullptr, nullptr}},
    {0x50, {"movmskps #Gd , #Ux ", "movmskpd #Gd , #Ux ", nullptr, nullptr}},
    {0x51, PS4("sqrt")},
    {0x52, {"rsqrtps #Vx , #Wx ", nullptr, "rsqrtss #Vx , #Wd ", nullptr}},
    {0x53, {"rcpps #Vx , #Wx ", nullptr, "rcpss #Vx , #Wd ", nullptr}},
    {0x54, P2("and")},
    {0x55, P2("andn")},
    {0x56, P2("or")},
    {0x57, P2("xor")},
    {0x58, PS4("add")},
    {0x59, PS4("mul")},
    {0x5A, {"cvtps2pd #Vx , #Wq ", "cvtpd2ps #Vx , #Wx ", "cvtss2sd #Vx , #Wd ", "cvtsd2ss #Vx , #Wq "}},
    {0x5B, {"cvtdq2ps #Vx , #Wx ", "cvtps2dq #Vx , #Wx ", "cvttps2dq #Vx , #Wx ", nullptr}},
    {0x5C, PS4("sub")},
    {0x5D, PS4("min")},
    {0x5E, PS4("div")},
    {0x5F, PS4("max")},
    {0x60, MX("punpcklbw")}, {0x61, MX("punpcklwd")}, {0x62, MX("punpckldq")}, {0x63, MX("packsswb")},
    {0x64, MX("pcmpgtb")}, {0x65, MX("pcmpgtw")}, {0x66, MX("pcmpgtd")}, {0x67, MX("packuswb")},
    {0x68, MX("punpckhbw")}, {0x69, MX("punpckhwd")}, {0x6A, MX("punpckhdq")}, {0x6B, MX("packssdw")},
    {0x6C, X66("punpcklqdq #Vx , #Wx ")},
    {0x6D, X66("punpckhqdq #Vx , #Wx ")},
    {0x6E, {"@o4movd@o8movq #Pq , #Ey ", "@o4movd@o8movq #Vx , #Ey ", nullptr, nullptr}},
    {0x6F, {"movq #Pq , #Qq ", "movdqa #Vx , #Wx ", "movdqu #Vx , #Wx ", nullptr}},
    {0x70, {"pshufw #Pq , #Qq , #Ib ", "pshufd #Vx , #Wx , #Ib ", "pshufhw #Vx , #Wx , #Ib ", "pshuflw #Vx , #Wx , #Ib "}},
    {0x71, {"@gl#Nq , #Ib ", "@gl#Ux , #Ib ", nullptr, nullptr}},
    {0x72, {"@gm#Nq , #Ib ", "@gm#Ux , #Ib ", nullptr, nullptr}},
    {0x73, {"@gn#Nq , #Ib ", "@gn#Ux , #Ib ", nullptr, nullptr}},
    {0x74, MX("pcmpeqb")}, {0x75, MX("pcmpeqw")}, {0x76, MX("pcmpeqd")},
    {0x7C, {nullptr, "haddpd #Vx , #Wx ", nullptr, "haddps #Vx , #Wx "}},
    {0x7D, {nullptr, "hsubpd #Vx , #Wx ", nullptr, "hsubps #Vx , #Wx "}},
    {0x7E, {"@o4movd@o8movq #Ey , #Pq ", "@o4movd@o8movq #Ey , #Vx ", "movq #Vx , #Wq ", nullptr}},
    {0x7F, {"movq #Qq , #Pq ", "movdqa #Wx , #Vx ", "movdqu #Wx , #Vx ", nullptr}},
    {0xB8, {"???", nullptr, "popcnt #Gv , #Ev ", nullptr}},
    {0xBC, {"bsf     #Gv , #Ev ", nullptr, "tzcnt #Gv , #Ev ", nullptr}},
    {0xBD, {"bsr     #Gv , #Ev ", nullptr, "lzcnt #Gv , #Ev ", nullptr}},
    {0xC2, {"cmpps #Vx , #Wx , #Ib ", "cmppd #Vx , #Wx , #Ib ", "cmpss #Vx , #Wd , #Ib ", "cmpsd #Vx , #Wq , #Ib "}},
    {0xC3, {"movnti #My , #Gy ", nullptr, nullptr, nullptr}},
    {0xC4, {"pinsrw #Pq , #Ed , #Ib ", "pinsrw #Vx , #Ed , #Ib ", nullptr, nullptr}},
    {0xC5, {"pextrw #Gd , #Nq , #Ib ", "pextrw #Gd , #Ux , #Ib ", nullptr, nullptr}},
    {0xC6, {"shufps #Vx , #Wx , #Ib ", "shufpd #Vx , #Wx , #Ib ", nullptr, nullptr}},
    {0xD0, {nullptr, "addsubpd #Vx , #Wx ", nullptr, "addsubps #Vx , #Wx "}},
    {0xD1, MX("psrlw")}, {0xD2, MX("psrld")}, {0xD3, MX("psrlq")}, {0xD4, MX("paddq")}, {0xD5, MX("pmullw")},
    {0xD6, {nullptr, "movq #Wq , #Vx ", "movq2dq #Vx , #Nq ", "movdq2q #Pq , #Ux "}},
    {0xD7, {"pmovmskb #Gd , #Nq ", "pmovmskb #Gd , #Ux ", nullptr, nullptr}},
    {0xD8, MX("psubusb")}, {0xD9, MX("psubusw")}, {0xDA, MX("pminub")}, {0xDB, MX("pand")},
    {0xDC, MX("paddusb")}, {0xDD, MX("paddusw")}, {0xDE, MX("pmaxub")}, {0xDF, MX("pandn")},
    {0xE0, MX("pavgb")}, {0xE1, MX("psraw")}, {0xE2, MX("psrad")}, {0xE3, MX("pavgw")},
    {0xE4, MX("pmulhuw")}, {0xE5, MX("pmulhw")},
    {0xE6, {nullptr, "cvttpd2dq #Vx , #Wx ", "cvtdq2pd #Vx , #Wq ", "cvtpd2dq #Vx , #Wx "}},
    {0xE7, {"movntq #Mq , #Pq ", "movntdq #Mx , #Vx ", nullptr, nullptr}},
    {0xE8, MX("psubsb")}, {0xE9, MX("psubsw")}, {0xEA, MX("pminsw")}, {0xEB, MX("por")},
    {0xEC, MX("paddsb")}, {0xED, MX("paddsw")}, {0xEE, MX("pmaxsw")}, {0xEF, MX("pxor")},
    {0xF0, {nullptr, nullptr, nullptr, "lddqu #Vx , #Mx "}},
    {0xF1, MX("psllw")}, {0xF2, MX("pslld")}, {0xF3, MX("psllq")}, {0xF4, MX("pmuludq")},
    {0xF5, MX("pmaddwd")}, {0xF6, MX("psadbw")},
    {0xF7, {"maskmovq #Pq , #Nq ", "maskmovdqu #Vx , #Ux ", nullptr, nullptr}},
    {0xF8, MX("psubb")}, {0xF9, MX("psubw")}, {0xFA, MX("psubd")}, {0xFB, MX("psubq")},
    {0xFC, MX("paddb")}, {0xFD, MX("paddw")}, {0xFE, MX("paddd")},
};

// Entries for the map that follows 0F 38, reached through the "@t8" row at kTwoByte[0x38]. MX
// entries give the MMX form without a prefix and the xmm form with 66. F0 and F1 hold movbe with
// no prefix and crc32 under F2.
constexpr PrefixEntry kThreeByte38[] = {
    {0x00, MX("pshufb")}, {0x01, MX("phaddw")}, {0x02, MX("phaddd")}, {0x03, MX("phaddsw")},
    {0x04, MX("pmaddubsw")}, {0x05, MX("phsubw")}, {0x06, MX("phsubd")}, {0x07, MX("phsubsw")},
    {0x08, MX("psignb")}, {0x09, MX("psignw")}, {0x0A, MX("psignd")}, {0x0B, MX("pmulhrsw")},
    {0x10, X66("pblendvb #Vx , #Wx , xmm0")}, {0x14, X66("blendvps #Vx , #Wx , xmm0")},
    {0x15, X66("blendvpd #Vx , #Wx , xmm0")}, {0x17, X66("ptest #Vx , #Wx ")},
    {0x1C, MX("pabsb")}, {0x1D, MX("pabsw")}, {0x1E, MX("pabsd")},
    {0x20, X66("pmovsxbw #Vx , #Wq ")}, {0x21, X66("pmovsxbd #Vx , #Wd ")}, {0x22, X66("pmovsxbq #Vx , #Ww ")},
    {0x23, X66("pmovsxwd #Vx , #Wq ")}, {0x24, X66("pmovsxwq #Vx , #Wd ")}, {0x25, X66("pmovsxdq #Vx , #Wq ")},
    {0x28, X66("pmuldq #Vx , #Wx ")}, {0x29, X66("pcmpeqq #Vx , #Wx ")}, {0x2A, X66("movntdqa #Vx , #Mx ")},
    {0x2B, X66("packusdw #Vx , #Wx ")},
    {0x30, X66("pmovzxbw #Vx , #Wq ")}, {0x31, X66("pmovzxbd #Vx , #Wd ")}, {0x32, X66("pmovzxbq #Vx , #Ww ")},
    {0x33, X66("pmovzxwd #Vx , #Wq ")}, {0x34, X66("pmovzxwq #Vx , #Wd ")}, {0x35, X66("pmovzxdq #Vx , #Wq ")},
    {0x37, X66("pcmpgtq #Vx , #Wx ")},
    {0x38, X66("pminsb #Vx , #Wx ")}, {0x39, X66("pminsd #Vx , #Wx ")}, {0x3A, X66("pminuw #Vx , #Wx ")},
    {0x3B, X66("pminud #Vx , #Wx ")}, {0x3C, X66("pmaxsb #Vx , #Wx ")}, {0x3D, X66("pmaxsd #Vx , #Wx ")},
    {0x3E, X66("pmaxuw #Vx , #Wx ")}, {0x3F, X66("pmaxud #Vx , #Wx ")},
    {0x40, X66("pmulld #Vx , #Wx ")}, {0x41, X66("phminposuw #Vx , #Wx ")},
    {0xF0, {"movbe #Gv , #Mv ", nullptr, nullptr, "crc32 #Gd , #Eb "}},
    {0xF1, {"movbe #Mv , #Gv ", nullptr, nullptr, "crc32 #Gd , #Ev "}},
};

// Entries for the map that follows 0F 3A, reached through "@ta" at kTwoByte[0x3A]. Every row here
// ends in "#Ib", so each of these instructions carries a one-byte immediate after its ModRM
// operands.
constexpr PrefixEntry kThreeByte3A[] = {
    {0x08, X66("roundps #Vx , #Wx , #Ib ")}, {0x09, X66("roundpd #Vx , #Wx , #Ib ")},
    {0x0A, X66("roundss #Vx , #Wd , #Ib ")}, {0x0B, X66("roundsd #Vx , #Wq , #Ib ")},
    {0x0C, X66("blendps #Vx , #Wx , #Ib ")}, {0x0D, X66("blendpd #Vx , #Wx , #Ib ")},
    {0x0E, X66("pblendw #Vx , #Wx , #Ib ")},
    {0x0F, {"palignr #Pq , #Qq , #Ib ", "palignr #Vx , #Wx , #Ib ", nullptr, nullptr}},
    {0x14, X66("pextrb #Ed , #Vx , #Ib ")}, {0x15, X66("pextrw #Ed , #Vx , #Ib ")},
    {0x16, X66("@o4pextrd@o8pextrq #Ey , #Vx , #Ib ")}, {0x17, X66("extractps #Ed , #Vx , #Ib ")},
    {0x20, X66("pinsrb #Vx , #Ed , #Ib ")}, {0x21, X66("insertps #Vx , #Wd , #Ib ")},
    {0x22, X66("@o4pinsrd@o8pinsrq #Vx , #Ey , #Ib ")},
    {0x40, X66("dpps #Vx , #Wx , #Ib ")}, {0x41, X66("dppd #Vx , #Wx , #Ib ")},
    {0x42, X66("mpsadbw #Vx , #Wx , #Ib ")}, {0x44, X66("pclmulqdq #Vx , #Wx , #Ib ")},
    {0x60, X66("pcmpestrm #Vx , #Wx , #Ib ")}, {0x61, X66("pcmpestri #Vx , #Wx , #Ib ")},
    {0x62, X66("pcmpistrm #Vx , #Wx , #Ib ")}, {0x63, X66("pcmpistri #Vx , #Wx , #Ib ")},
};

#undef MX
#undef PS4
#undef P2
#undef X66

// VEX-only instructions: map (2: 0F 38, 3: 0F 3A), opcode, prefix (0 none, 1 66, 2 F3,
// 3 F2), row. "#B" is the register VEX.vvvv names. Under VEX a mnemonic gets a "v" in
// front, except where the row starts with "=" (the general-register instructions).
struct VexEntry {
    // map uses the same numbers as DecodedInstruction::map (2 for 0F 38, 3 for 0F 3A). prefix is
    // the VEX pp value: 0 none, 1 66, 2 F3, 3 F2.
    std::uint8_t map, opcode, prefix;
    // The operand row. It carries no "v" itself; a leading "=" marks the rows that keep their
    // mnemonic unprefixed.
    const char* row;
};
// Searched linearly by vexOnlyRow, so order does not matter, and an entry is identified by all
// three keys together. Map 2 opcode F5, for example, has three rows: bzhi with no prefix, pext
// with F3 and pdep with F2. It has none under 66.
constexpr VexEntry kVexOnly[] = {
    {2, 0x18, 1, "broadcastss #Vx , #Wd "}, {2, 0x19, 1, "broadcastsd #Vx , #Wq "},
    {2, 0x58, 1, "pbroadcastd #Vx , #Wd "}, {2, 0x59, 1, "pbroadcastq #Vx , #Wq "},
    {2, 0x78, 1, "pbroadcastb #Vx , #Wb "}, {2, 0x79, 1, "pbroadcastw #Vx , #Ww "},
    {2, 0x36, 1, "permd #Vx , #Bx , #Wx "}, {2, 0x45, 1, "psrlvd #Vx , #Bx , #Wx "},
    {2, 0x47, 1, "psllvd #Vx , #Bx , #Wx "}, {2, 0x8C, 1, "pmaskmovd #Vx , #Bx , #Mx "},
    {2, 0xF2, 0, "=andn #Gy , #By , #Ey "}, {2, 0xF5, 0, "=bzhi #Gy , #Ey , #By "},
    {2, 0xF5, 2, "=pext #Gy , #By , #Ey "}, {2, 0xF5, 3, "=pdep #Gy , #By , #Ey "},
    {2, 0xF6, 3, "=mulx #Gy , #By , #Ey "}, {2, 0xF7, 0, "=bextr #Gy , #Ey , #By "},
    {2, 0xF7, 1, "=shlx #Gy , #Ey , #By "}, {2, 0xF7, 2, "=sarx #Gy , #Ey , #By "},
    {2, 0xF7, 3, "=shrx #Gy , #Ey , #By "},
    {3, 0x00, 1, "permq #Vx , #Wx , #Ib "}, {3, 0x01, 1, "permpd #Vx , #Wx , #Ib "},
    {3, 0x18, 1, "insertf128 #Vx , #Bx , #Wx , #Ib "}, {3, 0x19, 1, "extractf128 #Wx , #Vx , #Ib "},
    {3, 0x38, 1, "inserti128 #Vx , #Bx , #Wx , #Ib "}, {3, 0x39, 1, "extracti128 #Wx , #Vx , #Ib "},
    {3, 0x46, 1, "perm2i128 #Vx , #Bx , #Wx , #Ib "}, {3, 0x06, 1, "perm2f128 #Vx , #Bx , #Wx , #Ib "},
    {3, 0xF0, 3, "=rorx #Gy , #Ey , #Ib "},
};

// Groups by letter; a row without operands takes the group's shared operands, "@h"
// adds an immediate of the first operand's size.
constexpr const char* kGroups[][8] = {
    /* a */ {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"},
    /* b */ {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"},
    /* c */ {"test@h", "test@h", "not", "neg", "mul", "imul", "div", "idiv"},
    /* d */ {"inc", "dec", "???", "???", "???", "???", "???", "???"},
    /* e */ {"inc     #Ev ", "dec     #Ev ", "call    #Ev ", "call    #Mp ", "jmp     #Ev ", "jmp     #Mp ",
             "push    #Ev ", "???"},
    /* f */ {"sldt    #Ew ", "str     #Ew ", "lldt    #Ew ", "ltr     #Ew ", "verr    #Ew ", "verw    #Ew ", "???", "???"},
    /* g */ {"sgdt    #Ms ", "sidt    #Ms ", "lgdt    #Ms ", "lidt    #Ms ", "smsw    #Ew ", "???", "lmsw    #Ew ",
             "invlpg  #Mb "},
    /* h */ {"???", "???", "???", "???", "bt", "bts", "btr", "btc"},
    /* i */ {"???", "cmpxchg8b #Mq ", "???", "???", "???", "???", "???", "???"},
    /* j */ {"pop", "???", "???", "???", "???", "???", "???", "???"},
    /* k */ {"mov", "???", "???", "???", "???", "???", "???", "???"},
    /* l */ {"???", "???", "psrlw", "???", "psraw", "???", "psllw", "???"},
    /* m */ {"???", "???", "psrld", "???", "psrad", "???", "pslld", "???"},
    /* n */ {"???", "???", "psrlq", "psrldq", "???", "???", "psllq", "pslldq"},
    /* o */ {"fxsave  #M ", "fxrstor #M ", "ldmxcsr #Md ", "stmxcsr #Md ", "xsave   #M ", "xrstor  #M ",
             "xsaveopt #M ", "clflush #Mb "},
    /* p */ {"prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2", "nop     #Ev ", "nop     #Ev ", "nop     #Ev ",
             "nop     #Ev "},
    /* q */ {"prefetch", "prefetchw", "prefetchwt1", "prefetch", "prefetch", "prefetch", "prefetch", "prefetch"},
};

// D8-DF with a memory operand, by reg.
constexpr const char* kFpuMemory[8][8] = {
    {"fadd    #Md ", "fmul    #Md ", "fcom    #Md ", "fcomp   #Md ", "fsub    #Md ", "fsubr   #Md ", "fdiv    #Md ", "fdivr   #Md "},
    {"fld     #Md ", "???", "fst     #Md ", "fstp    #Md ", "fldenv  #M ", "fldcw   #Mw ", "fnstenv #M ", "fnstcw  #Mw "},
    {"fiadd   #Md ", "fimul   #Md ", "ficom   #Md ", "ficomp  #Md ", "fisub   #Md ", "fisubr  #Md ", "fidiv   #Md ", "fidivr  #Md "},
    {"fild    #Md ", "fisttp  #Md ", "fist    #Md ", "fistp   #Md ", "???", "fld     #Mt ", "???", "fstp    #Mt "},
    {"fadd    #Mq ", "fmul    #Mq ", "fcom    #Mq ", "fcomp   #Mq ", "fsub    #Mq ", "fsubr   #Mq ", "fdiv    #Mq ", "fdivr   #Mq "},
    {"fld     #Mq ", "fisttp  #Mq ", "fst     #Mq ", "fstp    #Mq ", "frstor  #M ", "???", "fnsave  #M ", "fnstsw  #Mw "},
    {"fiadd   #Mw ", "fimul   #Mw ", "ficom   #Mw ", "ficomp  #Mw ", "fisub   #Mw ", "fisubr  #Mw ", "fidiv   #Mw ", "fidivr  #Mw "},
    {"fild    #Mw ", "fisttp  #Mw ", "fist    #Mw ", "fistp   #Mw ", "fbld    #Mt ", "fild    #Mq ", "fbstp   #Mt ", "fistp   #Mq "},
};

// D8-DF with a register operand, by reg; nullptr: the row depends on rm (below).
constexpr const char* kFpuRegister[8][8] = {
    {"fadd    st(0), @st", "fmul    st(0), @st", "fcom    @st", "fcomp   @st", "fsub    st(0), @st", "fsubr   st(0), @st",
     "fdiv    st(0), @st", "fdivr   st(0), @st"},
    {"fld     @st", "fxch    @st", nullptr, "???", nullptr, nullptr, nullptr, nullptr},
    {"fcmovb  st(0), @st", "fcmove  st(0), @st", "fcmovbe st(0), @st", "fcmovu  st(0), @st", "???", nullptr, "???", "???"},
    {"fcmovnb st(0), @st", "fcmovne st(0), @st", "fcmovnbe st(0), @st", "fcmovnu st(0), @st", nullptr,
     "fucomi  st(0), @st", "fcomi   st(0), @st", "???"},
    {"fadd    @st, st(0)", "fmul    @st, st(0)", "???", "???", "fsubr   @st, st(0)", "fsub    @st, st(0)",
     "fdivr   @st, st(0)", "fdiv    @st, st(0)"},
    {"ffree   @st", "???", "fst     @st", "fstp    @st", "fucom   @st", "fucomp  @st", "???", "???"},
    {"faddp   @st, st(0)", "fmulp   @st, st(0)", "???", nullptr, "fsubrp  @st, st(0)", "fsubp   @st, st(0)",
     "fdivrp  @st, st(0)", "fdivp   @st, st(0)"},
    {"???", "???", "???", "???", nullptr, "fucomip st(0), @st", "fcomip  st(0), @st", "???"},
};

// Register-form rows of a D8-DF escape whose instruction depends on the rm field. It is used only
// where kFpuRegister holds nullptr for that escape and reg.
struct FpuRmRows {
    // escape is the escape index 0-7 (the opcode byte minus D8); reg is the ModRM reg field.
    std::uint8_t escape, reg;
    // Indexed by ModRM rm, which for these forms selects the instruction rather than a stack
    // register.
    const char* rows[8];
};
// Nine entries, one for each nullptr slot in kFpuRegister; checked slot by slot, every null there
// has its match here. Example: D9 E8 has reg 5 and rm 0, so it finds {1, 5} and yields "fld1". DF
// E0 finds {7, 4} and yields "fnstsw  ax".
constexpr FpuRmRows kFpuByRm[] = {
    {1, 2, {"fnop", "???", "???", "???", "???", "???", "???", "???"}},
    {1, 4, {"fchs", "fabs", "???", "???", "ftst", "fxam", "???", "???"}},
    {1, 5, {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", "???"}},
    {1, 6, {"f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp"}},
    {1, 7, {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"}},
    {2, 5, {"???", "fucompp", "???", "???", "???", "???", "???", "???"}},
    {3, 4, {"???", "???", "fnclex", "fninit", "???", "???", "???", "???"}},
    {6, 3, {"???", "fcompp", "???", "???", "???", "???", "???", "???"}},
    {7, 4, {"fnstsw  ax", "???", "???", "???", "???", "???", "???", "???"}},
};

// The all-null row set: no prefix gives an instruction. byOpcode writes it to every opcode before
// the listed entries.
constexpr PrefixRows kNoRows{nullptr, nullptr, nullptr, nullptr};

// Builds a 256-slot table from a sparse entry list at compile time. Each slot is first set to
// kNoRows, then each entry overwrites the slot of its opcode. If an opcode were listed twice, the
// later entry would win.
template <std::size_t N> constexpr std::array<PrefixRows, 256> byOpcode(const PrefixEntry (&entries)[N]) {
    // Local table returned by value; as a constexpr result it becomes static data, so no work is
    // done at run time.
    std::array<PrefixRows, 256> table{};
    // Every slot starts as kNoRows, so an unlisted opcode reads as "no form under any prefix"
    // rather than holding indeterminate rows.
    for (auto& rows : table) {
        rows = kNoRows;
    }
    // Entries are applied in list order after the fill, so a listed opcode replaces the default.
    for (const PrefixEntry& e : entries) {
        table[e.opcode] = e.rows;
    }
    // Returned by value; the three constexpr tables below are each one call to this.
    return table;
}

// Expanded 0F table; twoBytePrefixRows indexes it with no search.
constexpr auto kTwoBytePrefixTable = byOpcode(kTwoBytePrefix);
// Expanded table for the map after 0F 38, indexed by threeByte38.
constexpr auto kThreeByte38Table = byOpcode(kThreeByte38);
// Expanded table for the map after 0F 3A, indexed by threeByte3A.
constexpr auto kThreeByte3ATable = byOpcode(kThreeByte3A);

// 64-bit mode: opcodes that cannot start an instruction there, and movsxd.
constexpr std::uint8_t kInvalidIn64[] = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F,
                                         0x60, 0x61, 0x62, 0x82, 0x9A, 0xCE, 0xD4, 0xD5, 0xD6, 0xEA};
// A null row whose address oneByte64 returns for invalid opcodes. This lets that case differ from
// a plain nullptr return, which means no 64-bit override.
constexpr const char* kNone = nullptr;
// In 64-bit mode opcode 63 gives this row instead of the arpl row in kOneByte.
constexpr const char* kMovsxd = "movsxd  #Gv , #Ed ";

// clang-format on

} // namespace

// Returns the 64-bit-mode entry for a one-byte opcode, with three outcomes. &kNone, a pointer to a
// null row, means the opcode cannot start an instruction there. &kMovsxd is returned for 0x63.
// nullptr means the mode changes nothing for this opcode. Example: 0x06 gives &kNone, 0x63 gives
// &kMovsxd, 0x01 gives nullptr.
const char* const* oneByte64(std::uint8_t opcode) {
    // Linear scan of the 21 opcodes that are invalid in 64-bit mode; the list is short enough that
    // no table is built.
    for (std::uint8_t invalid : kInvalidIn64) {
        if (invalid == opcode) {
            // A pointer to a null row, not nullptr, so the result says "no instruction here"
            // rather than "no override".
            return &kNone;
        }
    }
    // Only 0x63 changes meaning without becoming invalid; all other opcodes return nullptr.
    return opcode == 0x63 ? &kMovsxd : nullptr;
}

// Prefix rows for an 0F-map opcode. Any byte is a valid index into the 256-slot table, so no range
// check is needed. The reference points into static constant data and stays valid for the whole
// program.
const PrefixRows& twoBytePrefixRows(std::uint8_t opcode) {
    return kTwoBytePrefixTable[opcode];
}

// Prefix rows for an opcode of the map after 0F 38; an unlisted opcode returns the all-null
// kNoRows set.
const PrefixRows& threeByte38(std::uint8_t opcode) {
    return kThreeByte38Table[opcode];
}

// Prefix rows for an opcode of the map after 0F 3A; an unlisted opcode returns the all-null
// kNoRows set.
const PrefixRows& threeByte3A(std::uint8_t opcode) {
    return kThreeByte3ATable[opcode];
}

// Finds the VEX-only row for one map, opcode and pp prefix, or returns nullptr when no entry has
// all three. prefix is an int compared against the stored byte, so a value outside 0-3 never
// matches. Example: map 2, opcode F7, prefix 1 gives "=shlx #Gy , #Ey , #By ".
const char* vexOnlyRow(std::uint8_t map, std::uint8_t opcode, int prefix) {
    // The first matching entry is returned; each key triple appears once in kVexOnly, so order is
    // not significant.
    for (const VexEntry& e : kVexOnly) {
        if (e.map == map && e.opcode == opcode && e.prefix == prefix) {
            return e.row;
        }
    }
    // Under this key there is no VEX-only instruction, including a known opcode under a prefix it
    // lacks, such as map 2 opcode F5 with 66.
    return nullptr;
}

// Returns the row a group gives for a ModRM reg value. letter is the character after "@g", with
// 'a' as the first kGroups row. Example: group 'c' with reg 2 gives "not", and reg 0 gives
// "test@h".
const char* groupRow(char letter, std::uint8_t reg) {
    // Maps 'a' to 0 through 'q' to 16; kGroups has 17 rows.
    const int index = letter - 'a';
    // A letter before 'a', a letter past the last row, or a reg above 7 would index outside the
    // table. reg is unsigned, so it needs only the upper check.
    if (index < 0 || index >= int(std::size(kGroups)) || reg > 7) {
        return "???";
    }
    // Rows that are only a mnemonic (such as "add") take the operands that follow the group token
    // in the opcode row.
    return kGroups[index][reg];
}

// Row for a D8-DF escape with a memory operand. Masking with 7 keeps both indexes within 0-7 and
// lets the caller pass either the escape index or the opcode byte itself, since D8 & 7 is 0.
// Example: DD with reg 7 gives "fnstsw  #Mw ".
const char* fpuMemoryRow(std::uint8_t escape, std::uint8_t reg) {
    return kFpuMemory[escape & 7][reg & 7];
}

// Row for a D8-DF escape whose ModRM names a register. rm is needed only where the reg slot is
// null.
const char* fpuRegisterRow(std::uint8_t escape, std::uint8_t reg, std::uint8_t rm) {
    // A non-null slot already names the instruction, with "@st" standing for st(rm); the by-rm
    // table is not consulted.
    if (const char* row = kFpuRegister[escape & 7][reg & 7]) {
        return row;
    }
    // Null slot: search for the escape and reg pair whose rows are chosen by rm. Each index is
    // masked to 0-7, as in fpuMemoryRow.
    for (const FpuRmRows& r : kFpuByRm) {
        if (r.escape == (escape & 7) && r.reg == (reg & 7)) {
            // rm selects the instruction here: D9 with reg 4 and rm 1 gives "fabs".
            return r.rows[rm & 7];
        }
    }
    // Reached only for a null kFpuRegister slot that has no kFpuByRm entry; the shown tables pair
    // every null slot.
    return "???";
}

} // namespace hj::capture::x86

/*
 * Binds the BillInput variant to the nine layout routines. A compile-time check keeps the
 * variant's alternatives in ModelKind order; kindOf and the JSON reader rely on this. drawBill
 * dispatches on the variant's alternative. The preview and print entry points build a context or a
 * print job around that one call.
 */
#include "templates/layouts/BillLayouts.h"

namespace hj::templates::layouts {

namespace print = hj::platform::print;

namespace {

// The input's alternatives stand in kind order, so the variant's index is the kind.
template <ModelKind K, class T>
constexpr bool kindIs = std::is_same_v<std::variant_alternative_t<std::size_t(K), BillInput>, T>;
// Reordering or adding a kind, or an input alternative, without the other breaks the build here
// rather than mixing up kinds at run time.
static_assert(kindIs<ModelKind::Cheque, ChequeInput> &&
              kindIs<ModelKind::CashEndorsement, CashEndorsementInput> &&
              kindIs<ModelKind::TransferEndorsement, TransferEndorsementInput> &&
              kindIs<ModelKind::DepositSlip, DepositSlipInput> && kindIs<ModelKind::Wire, WireInput> &&
              kindIs<ModelKind::Entrust, EntrustInput> && kindIs<ModelKind::Envelope, EnvelopeInput> &&
              kindIs<ModelKind::Express, ExpressInput> && kindIs<ModelKind::RealTime, RealTimeInput> &&
              std::variant_size_v<BillInput> == kModelKindCount);

} // namespace

// Keeps ctx.color and the canvas in step. A context without a canvas only gets ctx.color set.
void SetTargetFontColor(PrintContext& ctx) {
    ctx.color = ctx.toPaper ? QColor(Qt::black) : QColor(Qt::blue);
    if (ctx.canvas) {
        ctx.canvas->setTextColor(ctx.color);
    }
}

ModelKind kindOf(const BillInput& input) {
    // Valid only because of the static_assert above, which makes the variant's index equal to the
    // kind.
    return ModelKind(input.index());
}

BillInput emptyInput(ModelKind kind) {
    switch (kind) {
    case ModelKind::Cheque:
        return ChequeInput{};
    case ModelKind::CashEndorsement:
        return CashEndorsementInput{};
    case ModelKind::TransferEndorsement:
        return TransferEndorsementInput{};
    case ModelKind::DepositSlip:
        return DepositSlipInput{};
    case ModelKind::Wire:
        return WireInput{};
    case ModelKind::Entrust:
        return EntrustInput{};
    case ModelKind::Envelope:
        return EnvelopeInput{};
    case ModelKind::Express:
        return ExpressInput{};
    case ModelKind::RealTime:
        return RealTimeInput{};
    }
    // Reached only for a value outside the enum; such a value falls back to an empty cheque.
    return ChequeInput{};
}

void drawBill(PrintContext& ctx, const LayoutTable& table, const BillInput& input) {
    // One overload per alternative, so a new alternative without a layout routine fails to compile
    // in std::visit.
    struct Draw {
        PrintContext& ctx;
        const LayoutTable& t;
        void operator()(const ChequeInput& in) { PrintChkLayout(ctx, t, in); }
        void operator()(const CashEndorsementInput& in) { PrintXjbsLayout(ctx, t, in); }
        void operator()(const TransferEndorsementInput& in) { PrintZzbsLayout(ctx, t, in); }
        void operator()(const DepositSlipInput& in) { PrintJzdLayout(ctx, t, in); }
        void operator()(const WireInput& in) { PrintPtdhLayout(ctx, t, in); }
        void operator()(const EntrustInput& in) { PrintWtsLayout(ctx, t, in); }
        void operator()(const EnvelopeInput& in) { PrintLetterLayout(ctx, t, in); }
        void operator()(const ExpressInput& in) { PrintEmsLayout(ctx, t, in); }
        void operator()(const RealTimeInput& in) { PrintSstLayout(ctx, t, in); }
    };
    std::visit(Draw{ctx, table}, input);
}

PrintContext PreviewContext(print::Canvas& canvas, const PrintSettings& settings,
                            const SoftwareSettings& software, bool showsBackground) {
    // A copy is taken, so the caller's settings keep their offsets.
    PrintSettings ps = settings;
    if (showsBackground) {
        ps.offsetX = 0;
        ps.offsetY = 0;
    }
    return PrintContext::forPreview(canvas, ps, software);
}

TemplatePrintResult PrintBill(print::PrintBackend& backend, const LayoutTable& table,
                              const PrintSettings& settings, const SoftwareSettings& software,
                              const BillInput& input, int copies, const QString& jobName,
                              const OutsidePaperQuestion& askOutside) {
    // The drawing is handed over as a callback. It runs drawBill on the context PrintTemplate
    // supplies, with table and input captured by reference.
    return PrintTemplate(
        backend, settings, software, copies, jobName, [&](PrintContext& ctx) { drawBill(ctx, table, input); },
        askOutside);
}

} // namespace hj::templates::layouts

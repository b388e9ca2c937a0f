// The paper a kind's first template prints on, in a fresh program folder: every item its
// bill draws lies on the sheet, for the kind's sample and for the sample with the largest
// amount and every mark ticked.
#include "LayoutTestSupport.h"
#include "platform/print/PdfPrintBackend.h"
#include "templates/TemplateList.h"
#include "templates/TemplateStore.h"

#include <gtest/gtest.h>

using namespace hj::templates;
using namespace hj::templates::layouts;

namespace {

// The sample filled as far as its page lets it: the largest amount the forms' cells
// hold and every tick box ticked.
BillInput widest(BillInput input) {
    std::visit(
        [](auto& in) {
            if constexpr (requires { in.amount; }) {
                in.amount = QStringLiteral("999,999,999.99");
            }
            const auto tickAll = [](auto& boxes) { boxes.fill(true); };
            if constexpr (requires { in.kindTicked; }) {
                tickAll(in.kindTicked);
            }
            if constexpr (requires { in.businessTicked; }) {
                tickAll(in.businessTicked);
            }
            if constexpr (requires { in.methodTicked; }) {
                tickAll(in.methodTicked);
            }
            if constexpr (requires { in.markTicked; }) {
                tickAll(in.markTicked);
            }
            if constexpr (requires { in.functionTicked; }) {
                tickAll(in.functionTicked);
            }
        },
        input);
    return input;
}

} // namespace

TEST(NewTemplatePaper, EveryKindsFirstTemplateHoldsItsWholeBill) {
    hj::test::ScratchDir scratch;
    const QString folder = QString::fromStdString(scratch.path().string());
    TemplateList list(folder);
    TemplateStore store(folder);
    const hj::platform::print::PdfPrintBackend papers(QString(), 254);
    for (int k = 0; k < kModelKindCount; ++k) {
        const ModelKind kind = ModelKind(k);
        SCOPED_TRACE(ModelKinds::name(kind).toStdString());
        QStringList names;
        ASSERT_TRUE(list.LoadModelList(kind, names)) << list.errorString().toStdString();
        ASSERT_EQ(names.size(), 1);
        PrintSettings ps;
        ASSERT_TRUE(store.readPrintSettings(names[0], ps)) << store.errorString().toStdString();
        const ModelPrinter printer = ApplyModelPrinter(papers, ps, 1);

        const BillInput sample = hj::test::sampleInput(kind);
        for (const BillInput& input : {sample, widest(sample)}) {
            const QStringList outside =
                ItemsOutsidePaper(printer, ps, SoftwareSettings{}, [&](PrintContext& ctx) {
                    drawBill(ctx, DefaultLayouts::table(kind), input);
                    EXPECT_FALSE(ctx.failed()) << ctx.errorString().toStdString();
                });
            EXPECT_TRUE(outside.isEmpty())
                << printer.paper.name.toStdString() << ": " << outside.join(u',').toStdString();
        }
    }
}

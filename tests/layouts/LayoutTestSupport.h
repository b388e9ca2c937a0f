#pragma once

#include "platform/print/RecordingCanvas.h"
#include "support/ScratchDir.h"
#include "templates/DefaultLayouts.h"
#include "templates/layouts/BillInputJson.h"
#include "templates/layouts/BillLayouts.h"

#include <QFile>
#include <gtest/gtest.h>
#include <vector>

// Test output shows texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace hj::test {

// The filled sample of a kind: tests/data/layouts/<short name>.json.
inline hj::templates::layouts::BillInput sampleInput(hj::templates::ModelKind kind) {
    using namespace hj::templates::layouts;
    const std::string file = kindShortName(kind).toStdString() + ".json";
    QFile f(QString::fromStdString((fixtureDir("layouts") / file).string()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    BillInput input;
    QString error;
    EXPECT_TRUE(billInputFromJson(f.readAll(), kind, input, &error)) << file << ": " << error.toStdString();
    return input;
}

template <class T> T sample(hj::templates::ModelKind kind) {
    return std::get<T>(sampleInput(kind));
}

// The print settings every layout test uses: the usual currency, no offsets.
inline hj::templates::PrintSettings rmbSettings() {
    hj::templates::PrintSettings ps;
    ps.currencySymbol = QStringLiteral("￥");
    ps.currencyName = QStringLiteral("人民币");
    return ps;
}

} // namespace hj::test

#include "mainwindow/MainModel.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "templates/ModelKinds.h"
#include "templates/TemplateList.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hj::mainwindow {

namespace Folders = hj::platform::Folders;
using hj::platform::IniFile;

namespace {
const QString kMain = QStringLiteral("Main");
const QString kBillNumber = QStringLiteral("票据号码");
const QString kOwnUnit = QStringLiteral("默认本单位索引");
} // namespace

QString MainModel::sampleIdNumber() {
    // Birth year 1900 and sequence 000: plainly a sample, never a real person's number.
    return QStringLiteral("110101190001010000");
}

MainModel::MainModel(const QString& programDir)
    : m_programDir(Folders::withSlash(programDir)),
      m_units(m_programDir + hj::records::AddressBook::fileName()),
      m_usages(m_programDir + hj::records::TextList::usageFileName(), hj::records::TextList::usageDefaults()),
      m_moreInfo(m_programDir + hj::records::TextList::moreInfoFileName(),
                 hj::records::TextList::moreInfoDefaults()),
      m_lookup(m_units) {
    m_settings.idNumber = sampleIdNumber();
}

struct MainModel::ReadGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

MainModel::~MainModel() {
    m_stopLoading->store(true);
    startReadingLists();
    if (m_loading.valid()) {
        m_loading.wait();
    }
}

void MainModel::readSettings() {
    const IniFile ini(iniPath());
    MainSettings s;
    s.idKind = ini.readString(kMain, QStringLiteral("证件名称"), s.idKind);
    s.issuer = ini.readString(kMain, QStringLiteral("发证机关"), s.issuer);
    s.idNumber = ini.readString(kMain, QStringLiteral("身份证号"), sampleIdNumber());
    s.print = hj::templates::SoftwareSettings::load(ini);
    s.loginDigest = ini.readString(kMain, QStringLiteral("登录密码"));
    m_settings = s;
}

QStringList MainModel::loadLists() {
    beginLoadingLists();
    return finishLoadingLists();
}

void MainModel::beginLoadingLists() {
    finishPending();
    using hj::records::AddressBook;
    using hj::records::ListFile;
    m_readGate = std::make_shared<ReadGate>();
    m_loading = std::async(std::launch::async, [units = m_units.path(), usages = m_usages.path(),
                                                moreInfo = m_moreInfo.path(), stop = m_stopLoading,
                                                gate = m_readGate, notice = m_listsRead.get()] {
        // The window is built and drawn first (or the lists are asked for): a big book read
        // meanwhile would share the memory map with it. Then at the window's own priority,
        // the clerk waiting for the lists; a lower one leaves them behind any other load.
        {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait_for(lock, std::chrono::seconds(2), [&gate] { return gate->open; });
        }
        LoadedLists l;
        ListFile::ReadResult read = ListFile::read(units);
        if (stop->load()) {
            return l;
        }
        l.units = AddressBook::prepare(std::move(read));
        if (stop->load()) {
            return l;
        }
        l.lookup = hj::records::CounterpartLookup::prepare(l.units.names, l.units.accounts, l.units.banks);
        l.usages = ListFile::read(usages);
        l.moreInfo = ListFile::read(moreInfo);
        // The GUI thread is told, rather than looking every so often.
        QMetaObject::invokeMethod(
            notice, [notice] { emit notice->listsRead(); }, Qt::QueuedConnection);
        return l;
    });
}

void MainModel::adoptLoaded() {
    LoadedLists l = m_loading.get();
    QString error;
    if (!m_units.adopt(std::move(l.units), &error)) {
        m_listMessages.append(error);
    }
    m_lookup.adopt(std::move(l.lookup));
    if (!m_usages.adopt(std::move(l.usages), &error)) {
        m_listMessages.append(error);
    }
    if (!m_moreInfo.adopt(std::move(l.moreInfo), &error)) {
        m_listMessages.append(error);
    }
    for (const hj::records::ListFile* list : {static_cast<const hj::records::ListFile*>(&m_units),
                                              static_cast<const hj::records::ListFile*>(&m_usages),
                                              static_cast<const hj::records::ListFile*>(&m_moreInfo)}) {
        if (!list->loadNotice().isEmpty()) {
            m_listMessages.append(list->loadNotice());
        }
    }
}

void MainModel::startReadingLists() {
    if (!m_readGate) {
        return;
    }
    {
        const std::lock_guard lock(m_readGate->mutex);
        m_readGate->open = true;
    }
    m_readGate->opened.notify_all();
}

bool MainModel::listsReady() const {
    return !m_loading.valid() || m_loading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

QStringList MainModel::finishLoadingLists() {
    finishPending();
    return std::exchange(m_listMessages, {});
}

void MainModel::ensureFolders() {
    for (const char16_t* name : {u"票据模版", u"批打数据", u"打印记录"}) {
        Folders::forceDir(m_programDir + QString::fromUtf16(name));
    }
}

QStringList MainModel::templateNames(const QString& kindName, QString* notice) const {
    QStringList names;
    if (const auto kind = hj::templates::ModelKinds::fromName(kindName)) {
        // A failed write still lists the new template; it is written at its first save.
        hj::templates::TemplateList list(m_programDir);
        list.LoadModelList(*kind, names);
        if (notice) {
            *notice = list.notice();
        }
    }
    return names;
}

bool MainModel::takeUpdateCheck() {
    if (m_updateCheckTaken) {
        return false;
    }
    m_updateCheckTaken = true;
    return true;
}

StoredPageState MainModel::storedPageState(const QString& templateName) const {
    const IniFile ini(iniPath());
    StoredPageState s;
    s.number = ini.readString(templateName, kBillNumber);
    s.ownUnit = ini.readInteger(templateName, kOwnUnit, 0);
    return s;
}

namespace {
void writePages(IniFile& ini, const QList<PageStateEntry>& pages) {
    for (const PageStateEntry& p : pages) {
        if (p.templateName.isEmpty()) {
            continue;
        }
        if (p.ownUnit && ini.readInteger(p.templateName, kOwnUnit, -1) != *p.ownUnit) {
            ini.writeInteger(p.templateName, kOwnUnit, *p.ownUnit);
        }
        if (p.number) {
            ini.writeString(p.templateName, kBillNumber, *p.number);
        }
    }
}

bool saved(IniFile& ini, QString* error) {
    if (!ini.save()) {
        if (error) {
            *error = ini.errorString();
        }
        return false;
    }
    return true;
}
} // namespace

bool MainModel::saveMainState(const MainStateSnapshot& s, QString* error) {
    IniFile ini(iniPath());
    if (!s.idKindText.trimmed().isEmpty() && s.idKindText != s.idKindFirstItem) {
        ini.writeString(kMain, QStringLiteral("证件名称"), s.idKindText);
    }
    ini.writeString(kMain, QStringLiteral("发证机关"), s.issuerText);
    if (!s.idNumberText.trimmed().isEmpty() && s.idNumberText != s.idNumberFirstItem) {
        ini.writeString(kMain, QStringLiteral("身份证号"), s.idNumberText);
    }
    writePages(ini, s.pages);
    return saved(ini, error);
}

bool MainModel::savePageStates(const QList<PageStateEntry>& pages, QString* error) {
    IniFile ini(iniPath());
    writePages(ini, pages);
    return saved(ini, error);
}

} // namespace hj::mainwindow

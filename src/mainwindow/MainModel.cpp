#include "mainwindow/MainModel.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "templates/ModelKinds.h"
#include "templates/TemplateList.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

struct MainModel::ListLoad {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;      // the reading may begin
    bool done = false;      // the lists are there
    bool abandoned = false; // the model is gone: nobody is told, nothing is taken in
    std::atomic<bool> stop{false};
    LoadedLists lists;
};

MainModel::~MainModel() {
    if (!m_load) {
        return;
    }
    std::unique_lock lock(m_load->mutex);
    m_load->stop = true;
    m_load->open = true;
    m_load->changed.notify_all();
    // Stopped, the reading ends at its next step; a disk that does not answer is not
    // waited for beyond this, and the reading, left behind, frees what it holds itself.
    m_load->changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_load->done; });
    m_load->abandoned = true;
}

void MainModel::readSettings() {
    const IniFile ini(iniPath());
    if (!ini.isValid()) {
        m_settingsMessages.append(
            QStringLiteral(
                "%1。\n软件的设置（模版列表、票据号码等）没有读出，现在先按默认设置运行；"
                "为了不覆盖原文件，这次运行不会向它保存任何内容。请检查这个文件，然后重新启动软件。")
                .arg(ini.errorString()));
    } else if (!ini.readingNotice().isEmpty()) {
        m_settingsMessages.append(ini.readingNotice());
    }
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
    auto load = std::make_shared<ListLoad>();
    m_load = load;
    // A thread of its own that nobody joins: the model waits for it only while the lists
    // are needed, and leaves it behind at the end when it does not finish.
    std::thread([load, read = m_listReader, units = m_units.path(), usages = m_usages.path(),
                 moreInfo = m_moreInfo.path(), notice = m_listsRead.get()] {
        // The window is built and drawn first (or the lists are asked for): a big book read
        // meanwhile would share the memory map with it. Then at the window's own priority,
        // the clerk waiting for the lists; a lower one leaves them behind any other load.
        {
            std::unique_lock lock(load->mutex);
            load->changed.wait_for(lock, std::chrono::seconds(2), [&load] { return load->open; });
        }
        const std::atomic<bool>* stop = &load->stop;
        LoadedLists l;
        ListFile::ReadResult book = read(units, stop);
        if (!stop->load()) {
            l.units = AddressBook::prepare(std::move(book));
        }
        if (!stop->load()) {
            l.lookup =
                hj::records::CounterpartLookup::prepare(l.units.names, l.units.accounts, l.units.banks);
            l.usages = read(usages, stop);
            l.moreInfo = read(moreInfo, stop);
        }
        const std::lock_guard lock(load->mutex);
        load->lists = std::move(l);
        load->done = true;
        load->changed.notify_all();
        if (!load->abandoned) {
            // The GUI thread is told, rather than looking every so often.
            QMetaObject::invokeMethod(
                notice, [notice] { emit notice->listsRead(); }, Qt::QueuedConnection);
        }
    }).detach();
}

void MainModel::adoptLoaded() {
    LoadedLists l;
    {
        std::unique_lock lock(m_load->mutex);
        m_load->changed.wait(lock, [this] { return m_load->done; });
        l = std::move(m_load->lists);
    }
    m_load.reset();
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
    if (!m_load) {
        return;
    }
    {
        const std::lock_guard lock(m_load->mutex);
        m_load->open = true;
    }
    m_load->changed.notify_all();
}

bool MainModel::listsReady() const {
    if (!m_load) {
        return true;
    }
    const std::lock_guard lock(m_load->mutex);
    return m_load->done;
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

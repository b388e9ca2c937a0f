#pragma once

#include "records/AddressBook.h"
#include "records/CounterpartLookup.h"
#include "records/TextList.h"
#include "templates/SoftwareSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace hj::mainwindow {

// Brevanta.ini [Main] as the main window reads it at start-up.
struct MainSettings {
    QString idKind = QStringLiteral("居民身份证"); // 证件名称
    QString issuer = QStringLiteral("公安局");     // 发证机关
    QString idNumber;                              // 身份证号 (a sample by default)
    hj::templates::SoftwareSettings print;
    QString loginDigest; // 登录密码; empty: no password
};

// What a page writes back of its template's stored values: only those the clerk changed
// since the page loaded them, into the section of the template they were loaded for.
struct PageStateEntry {
    QString templateName;
    std::optional<QString> number; // 票据号码, leading zeros kept
    std::optional<int> ownUnit;    // 默认本单位索引 (none on the cheque page)
};

// A template's stored values as a page loads them.
struct StoredPageState {
    QString number;  // 票据号码; empty when missing
    int ownUnit = 0; // 默认本单位索引
};

// What the main window saves of its state (SaveMainState), taken from the controls.
struct MainStateSnapshot {
    QString idKindText;      // CmbXjBsZjmc
    QString idKindFirstItem; // its first item
    QString issuerText;      // EdtXjbsFzjg
    QString idNumberText;    // CmbxjBsSfz
    QString idNumberFirstItem;
    QList<PageStateEntry> pages; // the pages' changed values
};

// Tells the GUI thread, from its event loop, that the lists read in the background are
// there (finishing takes them in without waiting any longer).
class ListsReadNotice : public QObject {
    Q_OBJECT
signals:
    void listsRead();
};

// The data and rules of the main window that need no display: settings, the three
// shared lists, the data folders, the window-state save and the run-time flags.
class MainModel {
public:
    explicit MainModel(const QString& programDir);
    // A reading of the lists still under way stops at its next step: leaving does not
    // wait for a big address book that nobody will see. One that does not end within a
    // few seconds (a disk that no longer answers) is left behind, never waited for.
    ~MainModel();
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    const QString& programDir() const { return m_programDir; }
    QString iniPath() const { return m_programDir + QStringLiteral("Brevanta.ini"); }

    // Reads [Main]; a missing file or key gives the defaults. A file that cannot be read
    // gives them too, and a message (taken by takeSettingsMessages()); nothing is saved
    // to that file then, since every save reads it first.
    void readSettings();
    // What the clerk should be told about the settings file since the last call: it could
    // not be read, or not wholly as it was written (its encoding).
    QStringList takeSettingsMessages() { return std::exchange(m_settingsMessages, {}); }
    MainSettings& settings() { return m_settings; }
    hj::templates::SoftwareSettings& printSettings() { return m_settings.print; }

    // Loads the address book, usages and extra information. Returns one message per
    // file that exists but could not be read (that file is then left alone: nothing is
    // saved to it during this run). Missing files give their default lines in memory and
    // are written whole on their first save.
    QStringList loadLists();
    // The same in two steps: the files are read, and the look-up's columns and pinyin
    // made, on a thread of their own while the window is built and drawn; finishing waits
    // for them and takes them in. The lists are never seen half loaded: the accessors
    // below finish a pending load first.
    void beginLoadingLists();
    QStringList finishLoadingLists();
    // Whether finishing would not wait: the lists read in the background are there, or
    // none are being read.
    bool listsReady() const;
    // Signals each time lists read in the background are there to be taken in.
    const ListsReadNotice* listsReadNotice() const { return m_listsRead.get(); }
    // The background reading waits for this (or for the lists to be asked for, or at most
    // two seconds): a deferred start lets the window be built and drawn without sharing the
    // memory map with a big address book being read.
    void startReadingLists();
    // What reads each list file (ListFile::read); set before beginLoadingLists, for tests
    // that hold a reading up.
    using ListReader =
        std::function<hj::records::ListFile::ReadResult(const QString& path, const std::atomic<bool>* stop)>;
    void setListReader(ListReader reader) { m_listReader = std::move(reader); }
    hj::records::AddressBook& units() {
        finishPending();
        return m_units;
    }
    hj::records::TextList& usages() {
        finishPending();
        return m_usages;
    }
    hj::records::TextList& moreInfo() {
        finishPending();
        return m_moreInfo;
    }
    // The look-up rules over the address book, with their caches.
    const hj::records::CounterpartLookup& lookup() {
        finishPending();
        return m_lookup;
    }

    // Makes 票据模版/, 批打数据/ and 打印记录/ when missing. A folder that cannot be made
    // shows up later, when something is written into it.
    void ensureFolders();

    // Template names of a bill kind (creating the kind's first template when it has none).
    // `notice`: what was wrong in the stored list (a count past the names there), else empty.
    QStringList templateNames(const QString& kindName, QString* notice = nullptr) const;

    // 票据号码 and 默认本单位索引 of a template, from Brevanta.ini.
    StoredPageState storedPageState(const QString& templateName) const;

    // True when no update check runs, marking one as running: one check at a time.
    bool takeUpdateCheck();
    // The check has ended, whatever its outcome: the next one may start.
    void endUpdateCheck() { m_updateCheckTaken = false; }

    // Writes the window state into Brevanta.ini. An own-unit index equal to the stored one
    // is left alone.
    bool saveMainState(const MainStateSnapshot& state, QString* error);
    bool savePageStates(const QList<PageStateEntry>& pages, QString* error);

    static QString sampleIdNumber();

private:
    struct LoadedLists {
        hj::records::AddressBook::Prepared units;
        hj::records::CounterpartLookup::Prepared lookup;
        hj::records::ListFile::ReadResult usages;
        hj::records::ListFile::ReadResult moreInfo;
    };
    // The reading of the lists on a thread of its own, which it shares with the model.
    struct ListLoad;
    void finishPending() {
        if (m_load) {
            startReadingLists();
            adoptLoaded();
        }
    }
    void adoptLoaded();

    QString m_programDir;
    MainSettings m_settings;
    hj::records::AddressBook m_units;
    hj::records::TextList m_usages;
    hj::records::TextList m_moreInfo;
    hj::records::CounterpartLookup m_lookup;
    std::shared_ptr<ListLoad> m_load;
    ListReader m_listReader = [](const QString& path, const std::atomic<bool>* stop) {
        return hj::records::ListFile::read(path, stop);
    };
    // Told by the reading only while the model lives (the reading asks under its lock).
    std::unique_ptr<ListsReadNotice> m_listsRead = std::make_unique<ListsReadNotice>();
    QStringList m_listMessages;
    QStringList m_settingsMessages;
    bool m_updateCheckTaken = false;
};

} // namespace hj::mainwindow

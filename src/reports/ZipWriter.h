#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace hj::reports {

// Packs report files into a zip archive (zlib's minizip): every entry deflated at level
// 9, dated with the file's last change in local time, named in UTF-8; with a password,
// entries are protected with the zip format's traditional encryption (weak: it keeps
// out the casual reader only; unzip -P and every zip program read it). The archive is written beside its name
// and renamed into place when finished, so the name never holds half an archive; an archive without entries
// is still a valid, empty one. Thread safety: one object per thread. Not for fault handlers.
class ZipWriter {
public:
    ZipWriter(std::string zipFileName, std::string password);
    // Finishes the archive when finish() was not called.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    // Adds the whole file under `nameInZip`; false with errorString() when the file cannot
    // be read or written into the archive.
    bool addFile(const std::string& fileName, const std::string& nameInZip);
    bool addBytes(std::string_view bytes, const std::string& nameInZip, std::time_t modified);
    // Closes the last entry and the archive and puts it in place. False when any step
    // failed; then the name keeps what it held before.
    bool finish();
    // Drops the archive unfinished: the name keeps what it held before.
    void abandon();
    const std::string& errorString() const { return m_error; }

private:
    std::string m_fileName;
    std::string m_tempName;
    std::string m_password;
    void* m_zip = nullptr;
    bool m_failed = false;
    std::string m_error;
};

// Inflates zlib data (with its zlib header). The output grows in steps of the input's
// size rounded up to 256 bytes. False with a message for damaged or truncated data, and
// for data that asks for a preset dictionary (the layer's own data never does).
bool inflateBuffer(std::string_view input, std::string& output, std::string* error = nullptr);

} // namespace hj::reports

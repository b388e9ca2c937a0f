/*
 * Builds zip archives through minizip in a temporary file beside the target, which is renamed into
 * place only when every entry was written. With a password, each entry is deflated and encrypted
 * here and handed to minizip as a raw entry with its real size and CRC; without one, minizip
 * deflates it. The constructor must have opened the archive (isOpen) before addBytes or addFile
 * can add anything. Failures set m_error, and a failed entry also sets m_failed, which makes
 * finish discard the whole archive.
 */
#include "reports/ZipWriter.h"

#include "files/AtomicSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace hj::reports {

namespace {

zipFile handle(void* p) {
    return static_cast<zipFile>(p);
}

void setDate(zip_fileinfo& info, std::time_t modified) {
    std::tm tm{};
    ::localtime_r(&modified, &tm);
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    // Months stay zero-based and the year is written in full, the form minizip's date fields take;
    // the local time of modified is used.
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
}

// General purpose flags: bit 0 the entry is encrypted, bit 11 its name is UTF-8.
constexpr uLong kEncrypted = 1u << 0;
constexpr uLong kUtf8Names = 1u << 11;
// Made on Unix (format 2.0): names are taken as they are, and the mode below applies.
constexpr uLong kMadeOnUnix = (3u << 8) | 20u;
// Regular file, rw-r--r--; it goes into the high 16 bits of the external attributes, where readers
// look for the Unix mode of an entry made on Unix.
constexpr uLong kRegularFileMode = 0100644u;

} // namespace

ZipWriter::ZipWriter(std::string zipFileName, std::string password)
    : m_fileName(std::move(zipFileName)), m_password(std::move(password)) {
    // The temporary name sits in the target's folder, so the final rename stays on one file system
    // and replaces the target in one step; mkostemp fills in the six X and creates the file.
    m_tempName = m_fileName + ".XXXXXX";
    const int fd = ::mkostemp(m_tempName.data(), O_CLOEXEC);
    if (fd < 0) {
        m_error = "无法创建压缩文件 " + m_fileName + "（" + std::strerror(errno) + "）";
        m_tempName.clear();
        return;
    }
    ::close(fd);
    m_zip = zipOpen64(m_tempName.c_str(), APPEND_STATUS_CREATE);
    if (m_zip == nullptr) {
        m_error = "无法创建压缩文件 " + m_fileName;
        ::unlink(m_tempName.c_str());
        m_tempName.clear();
    }
}

ZipWriter::~ZipWriter() {
    if (m_zip != nullptr) {
        finish();
    }
}

namespace {

// The zip format's traditional encryption (PKWARE), done here because Debian's minizip
// reads zlib's CRC table with entries of the wrong width on 64-bit systems and writes
// entries no program can decrypt. minizip gets the finished bytes as a raw entry.
class TraditionalCipher {
public:
    explicit TraditionalCipher(std::string_view password) {
        for (char c : password) {
            update(static_cast<std::uint8_t>(c));
        }
    }
    std::uint8_t encrypt(std::uint8_t plain) {
        // The key-stream byte comes from the keys as they stood before this byte; the plain byte,
        // not the cipher byte, then advances them.
        const std::uint32_t t = (m_keys[2] | 2) & 0xFFFF;
        const auto cipher = static_cast<std::uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
        update(plain);
        return cipher;
    }

private:
    static std::uint32_t crcByte(std::uint32_t crc, std::uint8_t b) {
        static const z_crc_t* table = get_crc_table();
        return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    void update(std::uint8_t c) {
        m_keys[0] = crcByte(m_keys[0], c);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = crcByte(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
    }
    std::uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Raw deflate at level 9 (no zlib header), as a zip entry holds it.
bool deflateRaw(std::string_view data, std::string& out) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // deflateBound is large enough for the whole result, so a single Z_FINISH call must end the
    // stream; any other outcome is a failure.
    out.assign(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return rc == Z_STREAM_END;
}

// The entry's bytes with the 12-byte encryption header in front; its last byte checks
// the password against the high byte of the data's CRC.
bool encryptedEntry(std::string_view data, std::string_view password, uLong crc, std::string& out) {
    std::string packed;
    if (!deflateRaw(data, packed)) {
        return false;
    }
    std::uint8_t header[12];
    // Ten random bytes; when getentropy fails, no entry is made.
    if (::getentropy(header, 10) != 0) {
        return false;
    }
    // Byte 10 holds bits 16 to 23 of the CRC; byte 11, its high byte, is the one a reader checks.
    header[10] = static_cast<std::uint8_t>(crc >> 16);
    header[11] = static_cast<std::uint8_t>(crc >> 24);
    TraditionalCipher cipher(password);
    out.clear();
    out.reserve(12 + packed.size());
    // The header goes through the same cipher first, so the data bytes are encrypted with keys
    // already advanced by 12 bytes; compression comes before encryption.
    for (std::uint8_t b : header) {
        out += static_cast<char>(cipher.encrypt(b));
    }
    for (char c : packed) {
        out += static_cast<char>(cipher.encrypt(static_cast<std::uint8_t>(c)));
    }
    return true;
}

} // namespace

bool ZipWriter::addBytes(std::string_view bytes, const std::string& nameInZip, std::time_t modified) {
    if (m_zip == nullptr) {
        if (m_error.empty()) {
            m_error = "压缩文件 " + m_fileName + " 没有打开";
        }
        return false;
    }
    zip_fileinfo info{};
    setDate(info, modified);
    info.external_fa = kRegularFileMode << 16;
    const bool encrypted = !m_password.empty();
    // The CRC is always of the plain bytes: the encrypted entry needs it for its header and for
    // the raw close.
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    std::string sealed;
    if (encrypted && !encryptedEntry(bytes, m_password, crc, sealed)) {
        m_failed = true;
        m_error = "无法加密 " + nameInZip;
        return false;
    }
    const std::string_view payload = encrypted ? std::string_view(sealed) : bytes;
    // Zip64 fields are used only when the plain size reaches 0xFFFFFFFF bytes.
    const int zip64 = bytes.size() >= 0xFFFFFFFFull ? 1 : 0;
    // With a password, the entry is opened raw and minizip gets no password, so it neither
    // compresses nor encrypts; the flags still mark the entry encrypted and its name as UTF-8.
    int rc =
        zipOpenNewFileInZip4_64(handle(m_zip), nameInZip.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, 9, encrypted ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                0, kMadeOnUnix, kUtf8Names | (encrypted ? kEncrypted : 0), zip64);
    std::size_t done = 0;
    while (rc == ZIP_OK && done < payload.size()) {
        // At most 1 GiB per call, because zipWriteInFileInZip takes an unsigned length.
        const std::size_t chunk = std::min<std::size_t>(payload.size() - done, 1u << 30);
        rc = zipWriteInFileInZip(handle(m_zip), payload.data() + done, static_cast<unsigned>(chunk));
        done += chunk;
    }
    if (rc == ZIP_OK) {
        // A raw entry needs the plain size and CRC given here, since minizip saw only the sealed
        // bytes.
        rc = encrypted ? zipCloseFileInZipRaw64(handle(m_zip), bytes.size(), crc)
                       : zipCloseFileInZip(handle(m_zip));
    }
    if (rc != ZIP_OK) {
        m_failed = true;
        m_error = "无法把 " + nameInZip + " 写入压缩文件 " + m_fileName;
        return false;
    }
    return true;
}

bool ZipWriter::addFile(const std::string& fileName, const std::string& nameInZip) {
    std::string bytes;
    std::string readError;
    // A file that cannot be read leaves m_failed unset: the archive stays usable and only this
    // entry is missing.
    if (!files::readWholeFile(fileName, bytes, &readError)) {
        m_error = readError;
        return false;
    }
    struct stat st {};
    const std::time_t modified = ::stat(fileName.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    return addBytes(bytes, nameInZip, modified);
}

bool ZipWriter::finish() {
    if (m_zip == nullptr) {
        return false;
    }
    const int rc = zipClose(handle(m_zip), nullptr);
    m_zip = nullptr;
    // One failed entry discards the whole archive even when zipClose succeeded; the entry's own
    // error text is kept.
    if (rc != ZIP_OK || m_failed) {
        if (!m_failed) {
            m_error = "无法完成压缩文件 " + m_fileName;
        }
        ::unlink(m_tempName.c_str());
        return false;
    }
    if (::rename(m_tempName.c_str(), m_fileName.c_str()) != 0) {
        m_error = "无法保存压缩文件 " + m_fileName + "（" + std::strerror(errno) + "）";
        ::unlink(m_tempName.c_str());
        return false;
    }
    return true;
}

void ZipWriter::abandon() {
    if (m_zip == nullptr) {
        return;
    }
    zipClose(handle(m_zip), nullptr);
    m_zip = nullptr;
    ::unlink(m_tempName.c_str());
}

bool inflateBuffer(std::string_view input, std::string& output, std::string* error) {
    const auto fail = [&](int code, const char* message) {
        if (error) {
            *error = std::string("zlib: ") + (message != nullptr ? message : zError(code));
        }
        return false;
    };
    z_stream stream{};
    // Example: 1000 input bytes give steps of 1024 bytes; empty input gives 256, so the buffer is
    // never empty.
    const std::size_t step = (input.size() + 255) / 256 * 256 + (input.empty() ? 256 : 0);
    output.assign(step, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    int rc = inflateInit(&stream);
    if (rc != Z_OK) {
        return fail(rc, stream.msg);
    }
    std::size_t produced = 0;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = static_cast<uInt>(output.size() - produced);
        rc = inflate(&stream, Z_NO_FLUSH);
        produced = output.size() - stream.avail_out;
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc == Z_NEED_DICT) {
            inflateEnd(&stream);
            return fail(rc, "the data asks for a preset dictionary");
        }
        // Z_BUF_ERROR only means no progress was possible; the check below decides whether output
        // room ran out.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const std::string message = stream.msg != nullptr ? stream.msg : zError(rc);
            inflateEnd(&stream);
            return fail(rc, message.c_str());
        }
        // Full buffer: grow it by one step and call inflate again for the rest.
        if (stream.avail_out == 0) {
            output.resize(output.size() + step);
            continue;
        }
        // Room left, yet no end: the input stopped before the stream did.
        inflateEnd(&stream);
        return fail(Z_BUF_ERROR, "the data ends too early");
    }
    inflateEnd(&stream);
    output.resize(produced);
    return true;
}

} // namespace hj::reports

// A zip writer for tests: archives written by hand, stored or deflated.
#pragma once
#include <zlib.h>
#include <cstdint>
#include <string>
#include <vector>

namespace zip_test {

// Writes zip archives by hand: local headers, data (stored or deflated),
// the central directory and its end record.
class ZipBuilder {
public:
    struct Entry {
        std::string name;      // bytes as stored
        std::string data;
        bool deflate = false;
        uint16_t flags = 0;
        // Added to the CRC in both the local header and the central record, so the two agree with
        // each other and only the data contradicts them.
        int32_t crcDelta = 0;  // a wrong CRC when not 0
    };
    void Add(Entry e) { entries_.push_back(std::move(e)); }
    void Add(const std::string& name, const std::string& data, bool deflate = false) {
        Entry e;
        e.name = name;
        e.data = data;
        e.deflate = deflate;
        Add(e);
    }
    std::string Bytes() const {
        std::string out, central;
        for (const Entry& e : entries_) {
            // The CRC covers the plain data, before any deflating, because a reader checks what it
            // has unpacked.
            uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
            crc += uint32_t(e.crcDelta);
            std::string body = e.deflate ? Deflate(e.data) : e.data;
            // Taken before this entry's header is appended, so the central record points at the
            // header's first byte: 0 for the first entry, 39 after a stored "a.txt" of four bytes
            // (30 + 5 + 4).
            uint32_t offset = uint32_t(out.size());
            // Method 8 is deflate, 0 is stored. The DOS date 0x21 is 1 January 1980; a zero date
            // would have no valid month or day.
            out += U32(0x04034b50) + U16(20) + U16(e.flags) + U16(e.deflate ? 8 : 0) + U16(0) + U16(0x21) +
                   U32(crc) + U32(uint32_t(body.size())) + U32(uint32_t(e.data.size())) +
                   U16(uint16_t(e.name.size())) + U16(0) + e.name + body;
            central += U32(0x02014b50) + U16(20) + U16(20) + U16(e.flags) + U16(e.deflate ? 8 : 0) + U16(0) +
                       U16(0x21) + U32(crc) + U32(uint32_t(body.size())) + U32(uint32_t(e.data.size())) +
                       U16(uint16_t(e.name.size())) + U16(0) + U16(0) + U16(0) + U16(0) + U32(0) + U32(offset) +
                       e.name;
        }
        uint32_t at = uint32_t(out.size());
        out += central;
        out += U32(0x06054b50) + U16(0) + U16(0) + U16(uint16_t(entries_.size())) + U16(uint16_t(entries_.size())) +
               U32(uint32_t(central.size())) + U32(at) + U16(0);
        return out;
    }

private:
    // Zip fields are little-endian: 20 becomes the bytes 14 00.
    static std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
    static std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
    static std::string Deflate(const std::string& data) {
        z_stream z{};
        // Negative window bits give a raw deflate stream, as zip entries hold; the default would
        // add a zlib header and trailer.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound covers the worst case, so a single Z_FINISH call has room for the whole
        // stream.
        std::vector<unsigned char> buffer(deflateBound(&z, uLong(data.size())) + 16);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = uInt(data.size());
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        deflate(&z, Z_FINISH);
        std::string out(reinterpret_cast<char*>(buffer.data()), z.total_out);
        deflateEnd(&z);
        return out;
    }
    std::vector<Entry> entries_;
};

} // namespace zip_test

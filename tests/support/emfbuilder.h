// Enhanced metafiles built record by record for tests of the metafile player, for the records an
// independent writer does not make.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qmtest {

class TEmfBuilder {
public:
    // A record: type and its 32-bit parameters, then raw bytes (padded to a multiple of 4).
    void Record(uint32_t Type, std::initializer_list<int64_t> Values, const std::vector<uint8_t>& Tail = {}) {
        std::vector<uint8_t> body;
        for (int64_t v : Values) Put32(body, uint32_t(v));
        body.insert(body.end(), Tail.begin(), Tail.end());
        while (body.size() % 4) body.push_back(0);
        Put32(FRecords, Type);
        Put32(FRecords, uint32_t(8 + body.size()));
        FRecords.insert(FRecords.end(), body.begin(), body.end());
        ++FCount;
    }
    // Raw bytes (for records that lie about their size).
    void Raw(const std::vector<uint8_t>& Bytes) { FRecords.insert(FRecords.end(), Bytes.begin(), Bytes.end()); }

    // Common records. Colours are 0x00BBGGRR; stock objects are 0x80000000 | index.
    void SolidBrush(uint32_t Handle, uint32_t Color) { Record(39, {Handle, 0, Color, 0}); }
    void Pen(uint32_t Handle, uint32_t Style, int32_t Width, uint32_t Color) {
        Record(38, {Handle, Style, Width, 0, Color});
    }
    // An extended pen with a solid brush; Entries are the dash and gap lengths of a user style.
    void ExtPen(uint32_t Handle, uint32_t Style, uint32_t Width, uint32_t Color,
                const std::vector<uint32_t>& Entries = {}) {
        std::vector<uint8_t> tail;
        for (uint32_t e : Entries) Put32(tail, e);
        if (Entries.empty()) Put32(tail, 0);  // the record's room for one entry
        Record(95, {Handle, 0, 0, 0, 0, Style, Width, 0, Color, 0, int64_t(Entries.size())}, tail);
    }
    void Select(uint32_t Handle) { Record(37, {Handle}); }
    void Rectangle(int32_t L, int32_t T, int32_t R, int32_t B) { Record(43, {L, T, R, B}); }
    void MoveTo(int32_t X, int32_t Y) { Record(27, {X, Y}); }
    void LineTo(int32_t X, int32_t Y) { Record(54, {X, Y}); }
    // A 32-bit polyline-type record (polygon, polyline, bezier...) with its bounds left 0.
    void Points(uint32_t Type, std::initializer_list<std::pair<int32_t, int32_t>> Points) {
        std::vector<uint8_t> tail;
        for (const auto& p : Points) Put32(tail, uint32_t(p.first)), Put32(tail, uint32_t(p.second));
        Record(Type, {0, 0, 0, 0, int64_t(Points.size())}, tail);
    }
    // A 16-bit one.
    void Points16(uint32_t Type, std::initializer_list<std::pair<int16_t, int16_t>> Points) {
        std::vector<uint8_t> tail;
        for (const auto& p : Points) Put16(tail, uint16_t(p.first)), Put16(tail, uint16_t(p.second));
        Record(Type, {0, 0, 0, 0, int64_t(Points.size())}, tail);
    }
    // Region data (header and rectangles) of device or logical rectangles (left, top, right, bottom).
    static std::vector<uint8_t> RegionData(std::initializer_list<std::vector<int32_t>> Rects) {
        std::vector<uint8_t> d;
        int32_t l = 0, t = 0, r = 0, b = 0;
        bool first = true;
        for (const auto& q : Rects) {
            if (first || q[0] < l) l = q[0];
            if (first || q[1] < t) t = q[1];
            if (first || q[2] > r) r = q[2];
            if (first || q[3] > b) b = q[3];
            first = false;
        }
        for (uint32_t v : {32u, 1u, uint32_t(Rects.size()), uint32_t(Rects.size() * 16)}) Put32(d, v);
        for (int32_t v : {l, t, r, b}) Put32(d, uint32_t(v));
        for (const auto& q : Rects)
            for (int32_t v : q) Put32(d, uint32_t(v));
        return d;
    }

    // The file: a header whose frame is Width x Height pixels of a reference device of 4 pixels per
    // millimetre (1000 x 1000 pixels on 250 x 250 mm), room for Handles objects, the records and the
    // end record.
    std::vector<uint8_t> Bytes(int32_t Width, int32_t Height, uint32_t Handles = 64) const {
        std::vector<uint8_t> out;
        const uint32_t headerSize = 108, total = headerSize + uint32_t(FRecords.size()) + 20;
        for (uint32_t v : {1u, headerSize}) Put32(out, v);
        for (int32_t v : {0, 0, Width - 1, Height - 1, 0, 0, Width * 25, Height * 25}) Put32(out, uint32_t(v));
        for (uint32_t v : {0x464D4520u, 0x10000u, total, FCount + 2}) Put32(out, v);
        Put16(out, uint16_t(Handles));
        Put16(out, 0);
        for (uint32_t v : {0u, 0u, 0u, 1000u, 1000u, 250u, 250u, 0u, 0u, 0u, 250000u, 250000u}) Put32(out, v);
        out.insert(out.end(), FRecords.begin(), FRecords.end());
        for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(out, v);
        return out;
    }

private:
    static void Put16(std::vector<uint8_t>& B, uint16_t V) { B.push_back(uint8_t(V)), B.push_back(uint8_t(V >> 8)); }
    static void Put32(std::vector<uint8_t>& B, uint32_t V) { Put16(B, uint16_t(V)), Put16(B, uint16_t(V >> 16)); }
    std::vector<uint8_t> FRecords;
    uint32_t FCount = 0;
};

}  // namespace qmtest

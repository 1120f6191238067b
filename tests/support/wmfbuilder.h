// Classic metafiles built record by record for tests of the metafile player and its users.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qmtest {

class TWmfBuilder {
public:
    // A record: function number and its 16-bit parameter words in file order.
    void Record(uint16_t Function, std::initializer_list<int> Words) { Record(Function, std::vector<int>(Words)); }
    void Record(uint16_t Function, const std::vector<int>& Words) {
        FLargest = std::max<size_t>(FLargest, 3 + Words.size());
        Put32(uint32_t(3 + Words.size()));
        Put16(Function);
        for (int w : Words) Put16(uint16_t(w));
    }
    // A TextOut record of Count copies of the Latin-1 character C at (X, Y).
    void TextOut(int X, int Y, int Count, uint8_t C) {
        std::vector<int> words{Count};
        for (int i = 0; i < Count; i += 2) words.push_back(C | (i + 1 < Count ? C << 8 : 0));
        words.push_back(Y);
        words.push_back(X);
        Record(0x0521, words);
    }
    // Raw bytes (for records that lie about their size).
    void Raw(std::initializer_list<int> Bytes) {
        for (int b : Bytes) FRecords.push_back(uint8_t(b));
    }
    // Common records: a solid brush or a pen (created in the next free slot), selecting a slot,
    // and a rectangle. Colours are 0x00BBGGRR.
    void SolidBrush(uint32_t Color) { Record(0x02FC, {0, int(Color & 0xFFFF), int(Color >> 16), 0}); }
    void Pen(int Style, int Width, uint32_t Color) {
        Record(0x02FA, {Style, Width, 0, int(Color & 0xFFFF), int(Color >> 16)});
    }
    void Select(int Slot) { Record(0x012D, {Slot}); }
    void Rectangle(int L, int T, int R, int B) { Record(0x041B, {B, R, T, L}); }

    // The file: a placeable header with bounds (0, 0, Width, Height) at Inch units per inch (none
    // when Inch is 0), the header (room for 16 objects, the largest record as built by Record) and
    // the records, ended by the end record unless Cut.
    std::vector<uint8_t> Bytes(int Width, int Height, int Inch, bool Cut = false) const {
        std::vector<uint8_t> out;
        auto p16 = [&](int v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
        if (Inch) {
            const int words[] = {0xCDD7, 0x9AC6, 0, 0, 0, Width, Height, Inch, 0, 0};
            int sum = 0;
            for (int w : words) p16(w), sum ^= w;
            p16(sum);
        }
        const size_t words = (18 + FRecords.size() + 6) / 2;
        for (int w :
             {1, 9, 0x300, int(words & 0xFFFF), int(words >> 16), 16, int(FLargest & 0xFFFF), int(FLargest >> 16), 0})
            p16(w);
        out.insert(out.end(), FRecords.begin(), FRecords.end());
        if (!Cut)
            for (int w : {3, 0, 0}) p16(w);
        return out;
    }

private:
    void Put16(uint16_t V) { FRecords.push_back(uint8_t(V)), FRecords.push_back(uint8_t(V >> 8)); }
    void Put32(uint32_t V) { Put16(uint16_t(V)), Put16(uint16_t(V >> 16)); }
    std::vector<uint8_t> FRecords;
    size_t FLargest = 3;  // words of the largest record (the end record's 3 at least)
};

}  // namespace qmtest

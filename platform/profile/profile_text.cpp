/*
 * Parses a settings file's text once into key lines and section ends, then applies queued writes
 * as byte splices, so only changed values, dropped duplicates and inserted lines differ from the
 * input. The constructor records, for each "name=value" line, the offsets of its key, value and
 * whole line, and for each section the offset just after its last key, where a new key goes. Set()
 * only queues writes by folded section and key. Value() looks at those queued writes before the
 * parsed lines, and Result() turns them into splices at the end.
 */
#include "platform/profile/profile_text.h"

#include <algorithm>

#include "platform/system/ascii.h"

namespace vortelle::platform {

namespace {

// The parser's own character classes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNewLine(char c) { return c == '\n' || c == '\r'; }
bool isComment(char c) { return c == ';' || c == '#'; }

// The line break between the folded names keeps section "ab" with key "c" apart from section "a"
// with key "bc".
std::string keyOf(const std::string& section, const std::string& key) { return AsciiLower(section) + '\n' + AsciiLower(key); }

// Keys after a "[name" without its "]" belong to no section anyone can name.
constexpr const char* kNoSection = "\n";

}  // namespace

ProfileText::ProfileText(std::string text) : text_(std::move(text)) {
    const std::string& t = text_;
    const std::size_t n = t.size();
    // For text shorter than three bytes the comparison simply fails, so parsing starts at 0.
    std::size_t i = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 signature is skipped
    // Leaves i on the line break itself (or at n), so the outer loop's blank skip consumes the
    // break.
    auto toLineEnd = [&] {
        while (i < n && !isNewLine(t[i])) ++i;
    };
    // The offset just past the break at p: two bytes for "\r\n", one for a lone '\r' or '\n', n at
    // the end. For "a=1\r\nb=2" and p=3 this gives 5.
    auto afterLineEnd = [&](std::size_t p) {
        if (p >= n) return n;
        return t[p] == '\r' && p + 1 < n && t[p + 1] == '\n' ? p + 2 : p + 1;
    };
    // A repeated header maps to the index and starting end of its first occurrence; only later key
    // lines move that end, so both blocks count as one section.
    auto sectionIndex = [this](const std::string& name, std::size_t end) {
        auto [entry, added] = sections_.try_emplace(name, sectionEnd_.size());
        if (added) sectionEnd_.push_back(end);
        return entry->second;
    };
    // Keys before the first header fall into section 0, named by the empty string, whose end
    // starts at offset 0.
    std::size_t section = sectionIndex("", 0);  // keys before any section have the empty one
    while (i < n) {
        while (i < n && isSpace(t[i])) ++i;
        if (i >= n) break;
        // A ';' or '#' as the first non-blank character makes the whole line a comment, even if it
        // holds '=' or '['.
        if (isComment(t[i])) {
            toLineEnd();
            continue;
        }
        if (t[i] == '[') {
            ++i;
            while (i < n && isSpace(t[i])) ++i;  // the parser skips line breaks here too
            const std::size_t nameBegin = i;
            while (i < n && t[i] != ']' && !isNewLine(t[i])) ++i;
            // An unclosed header sends every following key to the kNoSection group until the next
            // complete header. Because i stays on the line break, the next pass begins the next
            // line.
            if (i >= n || t[i] != ']') {
                section = sectionIndex(kNoSection, n);
                continue;
            }
            std::size_t nameEnd = i;
            while (nameEnd > nameBegin && isSpace(t[nameEnd - 1])) --nameEnd;
            ++i;
            // Anything after ']' on the header line is ignored.
            toLineEnd();
            // Until a key line moves it, a section's end is just past its header line: "[a]\r\n"
            // puts a first new key at offset 5.
            section = sectionIndex(AsciiLower(t.substr(nameBegin, nameEnd - nameBegin)), afterLineEnd(i));
            continue;
        }
        const std::size_t keyBegin = i;
        while (i < n && t[i] != '=' && !isNewLine(t[i])) ++i;
        // A line with no '=' before its break is not a key. For "junk\nk=v" only k is recorded.
        if (i >= n || t[i] != '=') continue;  // not a key
        if (i == keyBegin) {                  // "=value" names nothing
            toLineEnd();
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd > keyBegin && isSpace(t[keyEnd - 1])) --keyEnd;
        // Only spaces and tabs are skipped here, so an empty value stops at its own line break
        // instead of running into the next line.
        ++i;
        while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
        const std::size_t valueBegin = i;
        toLineEnd();
        // For "k = v \n": keyBegin 0, keyEnd 1, valueBegin 4, valueEnd 5 after trimming, lineEnd
        // 7.
        std::size_t valueEnd = i;
        while (valueEnd > valueBegin && isSpace(t[valueEnd - 1])) --valueEnd;
        // lineBegin backs over indentation, so removing a duplicate also removes its leading
        // blanks.
        std::size_t lineBegin = keyBegin;
        while (lineBegin > 0 && (t[lineBegin - 1] == ' ' || t[lineBegin - 1] == '\t')) --lineBegin;
        const std::size_t lineEnd = afterLineEnd(i);
        lines_.push_back({section, keyBegin, keyEnd, lineBegin, valueBegin, valueEnd, lineEnd});
        // Every key line moves the section's end, so a new key follows the section's last key
        // rather than any comments or blank lines after it.
        sectionEnd_[section] = lineEnd;
    }
}

// A section's key index is built on its first lookup by scanning all key lines once. It lives in
// the mutable keyIndex_, so the const Value() and Result() can fill it.
const std::vector<std::size_t>& ProfileText::linesOf(const std::string& section, const std::string& key) const {
    static const std::vector<std::size_t> kNone;
    const auto found = sections_.find(AsciiLower(section));
    if (found == sections_.end()) return kNone;
    auto [index, added] = keyIndex_.try_emplace(found->second);
    if (added)
        for (std::size_t l = 0; l < lines_.size(); ++l)
            if (const KeyLine& line = lines_[l]; line.section == found->second)
                index->second[AsciiLower(text_.substr(line.keyBegin, line.keyEnd - line.keyBegin))].push_back(l);
    const auto lines = index->second.find(AsciiLower(key));
    return lines == index->second.end() ? kNone : lines->second;
}

// A queued write wins and is trimmed of spaces, tabs and line breaks. Otherwise the first of
// duplicate lines gives the value, already trimmed by the constructor. An unknown section or key
// gives nullopt.
std::optional<std::string> ProfileText::Value(const std::string& section, const std::string& key) const {
    const std::string k = keyOf(section, key);
    if (auto w = writeIndex_.find(k); w != writeIndex_.end()) {
        std::string value = writes_[w->second].value;
        std::size_t begin = 0, end = value.size();
        while (begin < end && isSpace(value[begin])) ++begin;
        while (end > begin && isSpace(value[end - 1])) --end;
        return value.substr(begin, end - begin);
    }
    if (const std::vector<std::size_t>& lines = linesOf(section, key); !lines.empty()) {
        const KeyLine& line = lines_[lines.front()];
        return text_.substr(line.valueBegin, line.valueEnd - line.valueBegin);
    }
    return std::nullopt;
}

// A second Set() of the same folded names replaces only the value, keeping the first call's
// spelling and its place in write order.
void ProfileText::Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string k = keyOf(section, key);
    if (auto w = writeIndex_.find(k); w != writeIndex_.end()) {
        writes_[w->second].value = value;
        return;
    }
    writeIndex_.emplace(k, writes_.size());
    writes_.push_back({section, key, value});
}

std::optional<std::string> ProfileText::Result() const {
    struct Splice {
        std::size_t at, remove;
        std::string insert;
    };
    std::vector<Splice> splices;
    // New lines copy the file's first line break: "\r\n" when that break is one, otherwise '\n',
    // also for text with no break at all.
    const std::size_t firstBreak = text_.find_first_of("\r\n");
    const std::string newline =
        firstBreak != std::string::npos && text_.compare(firstBreak, 2, "\r\n") == 0 ? "\r\n" : "\n";
    bool endsInBreak = text_.empty() || isNewLine(text_.back());
    std::vector<std::string> newSections;
    std::unordered_map<std::string, std::size_t> newSectionIndex;

    for (const Write& write : writes_) {
        if (const std::vector<std::size_t>& lines = linesOf(write.section, write.key); !lines.empty()) {
            const KeyLine& first = lines_[lines.front()];
            const std::size_t length = first.valueEnd - first.valueBegin;
            // A lone key already holding exactly this value needs no splice, so rewriting an
            // unchanged value lets Result() return nothing. Duplicates, though, are still removed.
            if (lines.size() == 1 && text_.compare(first.valueBegin, length, write.value) == 0) continue;
            splices.push_back({first.valueBegin, first.valueEnd - first.valueBegin, write.value});
            for (std::size_t d = 1; d < lines.size(); ++d) {
                const KeyLine& duplicate = lines_[lines[d]];
                splices.push_back({duplicate.lineBegin, duplicate.lineEnd - duplicate.lineBegin, {}});
            }
            continue;
        }
        const std::string line = write.key + "=" + write.value + newline;
        // The empty section and sections absent from the file do not take this path; they go into
        // new "[name]" blocks.
        if (auto place = sections_.find(AsciiLower(write.section)); place != sections_.end() && !write.section.empty()) {
            const std::size_t at = sectionEnd_[place->second];
            std::string insert = line;
            // When a section ends at the end of text that lacks a final break, one break is added,
            // and only once, so two new keys there stay on separate lines.
            if (at == text_.size() && !endsInBreak) {
                insert = newline + insert;
                endsInBreak = true;
            }
            splices.push_back({at, 0, std::move(insert)});
            continue;
        }
        // New sections are grouped by folded name, so several keys share one header, spelled as
        // its first write spelled it.
        auto [entry, added] = newSectionIndex.try_emplace(AsciiLower(write.section), newSections.size());
        if (added) newSections.push_back("[" + write.section + "]" + newline);
        newSections[entry->second] += line;
    }
    if (splices.empty() && newSections.empty()) return std::nullopt;

    // Removed lines never overlap a replaced value; several insertions at
    // one place keep the order of their writes.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        // At one offset, insertions sort before removals, so added text lands before a line
        // deleted from the same spot; stable_sort keeps insertions in write order.
        return a.at != b.at ? a.at < b.at : (a.remove == 0) > (b.remove == 0);
    });
    std::string out;
    out.reserve(text_.size() + 256);
    std::size_t from = 0;
    for (const Splice& s : splices) {
        // from is where the previous splice's removed range ends, so each untouched stretch is
        // copied exactly once.
        out.append(text_, from, s.at - from);
        out += s.insert;
        from = s.at + s.remove;
    }
    out.append(text_, from, std::string::npos);
    for (const std::string& section : newSections) {
        // A last line without a break gets one, then a blank line; an empty result starts the
        // first new section at offset 0.
        if (!out.empty() && !isNewLine(out.back())) out += newline;
        if (!out.empty()) out += newline;  // a blank line before each new section
        out += section;
    }
    return out;
}

}  // namespace vortelle::platform

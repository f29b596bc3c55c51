/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Both entry points check their
 * arguments, work out the input length, then loop: decode a code point, replace or reject
 * ill-formed input, and encode it into an Output. The same loop serves for measuring, because an
 * Output without a buffer only counts. finish() then turns the count or an overflow into the
 * return value and last error.
 */
#include "platform/win32/posix/text.h"
#include "platform/win32/posix/error.h"

#include <climits>
#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Collects output units, or only counts them when there is no buffer, and
// notes when the buffer is too small.
template <typename Unit>
class Output {
 public:
  // A size of 0 asks for the needed size, whatever the buffer.
  Output(Unit* out, int capacity)
      : out_(capacity > 0 ? out : nullptr),
        capacity_(capacity > 0 ? static_cast<size_t>(capacity) : 0) {}

  // A buffer that is exactly filled is not yet full; only a unit that finds no room sets the flag.
  // When only counting, the flag is never set.
  void put(Unit unit) {
    if (out_) {
      if (used_ >= capacity_) {
        full_ = true;
        return;
      }
      out_[used_] = unit;
    }
    ++used_;
  }

  bool full() const { return full_; }
  size_t used() const { return used_; }

 private:
  Unit* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool full_ = false;
};

// Reads one code point at text[*at] and moves past it. An ill-formed
// sequence gives false and moves past its maximal subpart only: the longest
// start of a well-formed sequence, or one byte.
bool decodeUtf8(const unsigned char* text, size_t size, size_t* at, char32_t* point) {
  // The caller guarantees *at < size. The lead byte is consumed even when it is invalid, so the
  // caller's loop always advances.
  const unsigned char lead = text[(*at)++];
  if (lead < 0x80) {
    *point = lead;
    return true;
  }
  int trail = 0;
  // The narrowed range applies to the first trail byte only; the loop widens it back to 80..BF
  // after that byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    *point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    *point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    *point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return false;
  }
  for (int i = 0; i < trail; ++i) {
    // The offending byte is not consumed and is decoded next as a lead. For E2 82 41, the first
    // two bytes give one failure, then 41 decodes as "A".
    if (*at >= size || text[*at] < low || text[*at] > high) return false;
    *point = (*point << 6) | (text[(*at)++] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return true;
}

void putUtf16(char32_t point, Output<WCHAR>* out) {
  if (point < 0x10000) {
    out->put(static_cast<WCHAR>(point));
    return;
  }
  // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give DE00.
  point -= 0x10000;
  out->put(static_cast<WCHAR>(0xD800 + (point >> 10)));
  out->put(static_cast<WCHAR>(0xDC00 + (point & 0x3FF)));
}

// Expects a code point that is not a surrogate, which both the pairing and the replacement in
// WideCharToMultiByte ensure. U+20AC takes the three-byte branch and gives E2 82 AC.
void putUtf8(char32_t point, Output<CHAR>* out) {
  auto put = [out](char32_t byte) {
    out->put(static_cast<CHAR>(static_cast<unsigned char>(byte)));
  };
  if (point < 0x80) {
    put(point);
  } else if (point < 0x800) {
    put(0xC0 | (point >> 6));
    put(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    put(0xE0 | (point >> 12));
    put(0x80 | ((point >> 6) & 0x3F));
    put(0x80 | (point & 0x3F));
  } else {
    put(0xF0 | (point >> 18));
    put(0x80 | ((point >> 12) & 0x3F));
    put(0x80 | ((point >> 6) & 0x3F));
    put(0x80 | (point & 0x3F));
  }
}

bool isHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The common checks of both directions, in the order the system makes them.
template <typename In, typename Out>
bool validArguments(UINT codePage, const In* text, int textLength, const Out* out, int outLength) {
  if (!text || textLength == 0 || outLength < 0 || (outLength > 0 && !out) ||
      static_cast<const void*>(text) == static_cast<const void*>(out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (codePage != CP_UTF8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

template <typename Unit>
size_t inputLength(const Unit* text, int length) {
  // Zero was already refused by validArguments, so a negative length is the only special case
  // left. "abc" with -1 gives 4.
  if (length >= 0) return static_cast<size_t>(length);
  return std::char_traits<Unit>::length(text) + 1;  // the terminator is converted too
}

// Turns the collected output into the function's result.
template <typename Unit>
int finish(const Output<Unit>& out) {
  if (out.full()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Reachable when measuring: a UTF-16 unit can need three bytes, so the count can exceed what an
  // int holds.
  if (out.used() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(out.used());
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes, LPWSTR out,
                               int outUnits) {
  if (!validArguments(codePage, text, textBytes, out, outUnits)) return 0;
  if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t size = inputLength(text, textBytes);
  Output<WCHAR> output(out, outUnits);
  size_t at = 0;
  // Stops at the first unit that does not fit, so ill-formed input beyond that point goes
  // unreported even in strict mode. The buffer may then hold partial output, even half a surrogate
  // pair, although the call returns 0.
  while (at < size && !output.full()) {
    char32_t point = 0;
    if (!decodeUtf8(bytes, size, &at, &point)) {
      if (strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      point = kReplacement;
    }
    putUtf16(point, &output);
  }
  return finish(output);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int textUnits, LPSTR out,
                               int outBytes, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!validArguments(codePage, text, textUnits, out, outBytes)) return 0;
  if ((flags & ~WC_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // UTF-8 can encode every code point, so a default character has no use here and asking for one
  // is an error.
  if (defaultChar || usedDefaultChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
  const size_t size = inputLength(text, textUnits);
  Output<CHAR> output(out, outBytes);
  for (size_t at = 0; at < size && !output.full(); ++at) {
    char32_t point = text[at];
    if (isHighSurrogate(text[at]) && at + 1 < size && isLowSurrogate(text[at + 1])) {
      // Advancing at here consumes the low surrogate as well. D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600. A high surrogate in the last position fails the bounds test and counts as
      // unpaired.
      point = 0x10000 + ((point - 0xD800) << 10) + (text[++at] - 0xDC00u);
    } else if (isHighSurrogate(text[at]) || isLowSurrogate(text[at])) {
      if (strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      point = kReplacement;
    }
    putUtf8(point, &output);
  }
  return finish(output);
}

}  // extern "C"

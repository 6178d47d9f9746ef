#include "board/objects/common/scaled_png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// How one side of the picture lands on the clip: source coordinate s falls
// in scaled pixel s * n / N (rounded down), as the caller's geometry has it.
struct Side {
  std::vector<int> of;          // per source coordinate: its clip index, or -1
  std::vector<uint32_t> count;  // per clip index: the source coordinates in it
  int first = 0, last = -1;     // the source coordinates that land in the clip
  uint32_t widest = 0;
  void make(int N, int n, int from, int to) {
    of.assign(size_t(N), -1);
    count.assign(size_t(to - from), 0);
    first = N;
    last = -1;
    for (int s = 0; s < N; ++s) {
      const int o = int(int64_t(s) * n / N);
      if (o < from || o >= to) continue;
      of[size_t(s)] = o - from;
      ++count[size_t(o - from)];
      if (s < first) first = s;
      last = s;
    }
    widest = 0;
    for (uint32_t c : count) widest = c > widest ? c : widest;
  }
};

// The pixel's colour times its alpha, rounded as x / 255.
inline uint32_t premultiplied(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

void silentWarning(png_structp, png_const_charp) {}
[[noreturn]] void failRead(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// One read. Everything that outlives a failed read (a long jump out of
// libpng) lives here, so that no frame the jump skips owns anything.
class Reader {
 public:
  Reader(const QByteArray& png, const QSize& full, const QSize& scaled, const QRect& clip, bool wholeStream)
      : bytes_(reinterpret_cast<const unsigned char*>(png.constData())),
        size_(size_t(png.size())),
        full_(full),
        scaled_(scaled),
        clip_(clip),
        wholeStream_(wholeStream) {}
  ~Reader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  QImage run() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failRead, silentWarning);
    if (!png_) return QImage();
    info_ = png_create_info_struct(png_);
    if (!info_) return QImage();
    png_set_read_fn(png_, this, &Reader::readData);
    // Ancillary chunks are passed over as they stream by: none but the
    // transparency is needed to show the picture, and libpng would first
    // allocate and clear as much as each one declares, gigabytes for a
    // damaged length.
    static const char kPassedOver[] =
        "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, reinterpret_cast<png_const_bytep>(kPassedOver),
                                int(sizeof kPassedOver / 5));
    if (setjmp(png_jmpbuf(png_))) return QImage();
    if (!body()) return QImage();
    return out_;
  }

 private:
  static void readData(png_structp png, png_bytep to, png_size_t n) {
    auto* self = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > self->size_ - self->at_) png_error(png, "the picture ends early");
    std::memcpy(to, self->bytes_ + self->at_, n);
    self->at_ += n;
  }

  // Holds no object with a destructor: a damaged picture jumps out of it.
  bool body() {
    png_read_info(png_, info_);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png_, info_, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (int64_t(w) != full_.width() || int64_t(h) != full_.height()) return false;
    alpha_ = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    // Every kind of PNG as 8-bit RGBA (RGBX without alpha).
    png_set_expand(png_);
    png_set_strip_16(png_);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png_);
    if (!alpha_) png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
    // Interlaced pictures come pass by pass, each pass a small picture of
    // its own, without the full-size picture libpng would build for them.
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != size_t(w) * 4) return false;

    const int cw = clip_.width(), ch = clip_.height();
    xs_.make(int(w), scaled_.width(), clip_.left(), clip_.left() + cw);
    ys_.make(int(h), scaled_.height(), clip_.top(), clip_.top() + ch);
    out_ = QImage(cw, ch, alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out_.isNull()) return false;
    out_.fill(0);
    direct_ = scaled_ == full_;
    interlaced_ = interlace == PNG_INTERLACE_ADAM7;
    const uint64_t area = uint64_t(xs_.widest) * ys_.widest * 255;
    wide_ = area > 0xffffffffu ? 2 : area > 0xffff ? 1 : 0;
    // Interlaced rows come in any order: sums for the whole clip; else for
    // one scaled row at a time.
    if (!direct_) {
      const size_t sums = size_t(cw) * 4 * (interlaced_ ? size_t(ch) : 1);
      if (wide_ == 0) sums16_.assign(sums, 0);
      else if (wide_ == 1) sums32_.assign(sums, 0);
      else sums64_.assign(sums, 0);
    }
    row_.resize(size_t(w) * 4);

    const int passes = interlaced_ ? 7 : 1;
    // Rows still to read before the clip is whole.
    int64_t needed = 0;
    for (int p = 0; p < passes; ++p)
      for (int r = 0, n = passRows(p, w, h); r < n; ++r) needed += ys_.of[size_t(rowOf(p, r))] >= 0;
    int pending = -1;  // the scaled row gathered so far (rows in order)
    for (int p = 0; p < passes && (needed > 0 || wholeStream_); ++p) {
      const int rows = passRows(p, w, h);
      const int cs = interlaced_ ? PNG_PASS_START_COL(p) : 0, dc = interlaced_ ? PNG_PASS_COL_OFFSET(p) : 1;
      const int cols = interlaced_ ? int(PNG_PASS_COLS(w, p)) : int(w);
      for (int r = 0; r < rows && (needed > 0 || wholeStream_); ++r) {
        png_read_row(png_, row_.data(), nullptr);
        const int oy = ys_.of[size_t(rowOf(p, r))];
        if (oy < 0) continue;
        --needed;
        if (!interlaced_ && !direct_ && pending != oy) {
          if (pending >= 0) finish(pending, 0);
          pending = oy;
        }
        // The pass's columns that land in the clip.
        const int from = xs_.first <= cs ? 0 : (xs_.first - cs + dc - 1) / dc;
        const int to = xs_.last < cs ? -1 : std::min(cols - 1, (xs_.last - cs) / dc);
        if (direct_) putRow(oy, from, to, cs, dc);
        else if (wide_ == 0) addRow(sums16_.data(), oy, from, to, cs, dc);
        else if (wide_ == 1) addRow(sums32_.data(), oy, from, to, cs, dc);
        else addRow(sums64_.data(), oy, from, to, cs, dc);
      }
    }
    if (!direct_) {
      if (interlaced_) {
        for (int oy = 0; oy < ch; ++oy) finish(oy, oy);
      } else if (pending >= 0) {
        finish(pending, 0);
      }
    }
    return true;
  }

  int passRows(int p, png_uint_32 w, png_uint_32 h) const {
    if (!interlaced_) return int(h);
    return PNG_PASS_COLS(w, p) == 0 ? 0 : int(PNG_PASS_ROWS(h, p));
  }
  int rowOf(int p, int r) const { return interlaced_ ? int(PNG_ROW_FROM_PASS_ROW(r, p)) : r; }

  // At full size: the pixels themselves.
  void putRow(int oy, int from, int to, int cs, int dc) {
    auto* line = reinterpret_cast<uint32_t*>(out_.scanLine(oy));
    for (int i = from; i <= to; ++i) {
      const unsigned char* s = row_.data() + size_t(i) * 4;
      const int ox = xs_.of[size_t(cs + i * dc)];
      if (!alpha_) {
        line[ox] = 0xff000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
      } else {
        const uint32_t a = s[3];
        line[ox] = a << 24 | premultiplied(s[0], a) << 16 | premultiplied(s[1], a) << 8 | premultiplied(s[2], a);
      }
    }
  }

  template <typename Sum>
  void addRow(Sum* sums, int oy, int from, int to, int cs, int dc) {
    Sum* at = sums + (interlaced_ ? size_t(oy) * size_t(clip_.width()) * 4 : 0);
    for (int i = from; i <= to; ++i) {
      const unsigned char* s = row_.data() + size_t(i) * 4;
      Sum* t = at + size_t(xs_.of[size_t(cs + i * dc)]) * 4;
      if (!alpha_ || s[3] == 255) {
        t[0] += s[0];
        t[1] += s[1];
        t[2] += s[2];
        t[3] += 255;
      } else if (s[3] != 0) {
        const uint32_t a = s[3];
        t[0] += premultiplied(s[0], a);
        t[1] += premultiplied(s[1], a);
        t[2] += premultiplied(s[2], a);
        t[3] += a;
      }
    }
  }

  // Scaled row `oy` from the sums at `at` (a row of sums), which start again at zero.
  void finish(int oy, int at) {
    if (wide_ == 0) finishWith(sums16_.data(), oy, at);
    else if (wide_ == 1) finishWith(sums32_.data(), oy, at);
    else finishWith(sums64_.data(), oy, at);
  }
  template <typename Sum>
  void finishWith(Sum* sums, int oy, int at) {
    const int cw = clip_.width();
    Sum* t = sums + size_t(at) * size_t(cw) * 4;
    auto* line = reinterpret_cast<uint32_t*>(out_.scanLine(oy));
    const uint64_t rows = ys_.count[size_t(oy)];
    for (int ox = 0; ox < cw; ++ox, t += 4) {
      const uint64_t n = rows * xs_.count[size_t(ox)];
      const auto mean = [&](int c) { return n ? uint32_t((uint64_t(t[c]) + n / 2) / n) : 0u; };
      line[ox] = (alpha_ ? mean(3) : 255u) << 24 | mean(0) << 16 | mean(1) << 8 | mean(2);
      t[0] = t[1] = t[2] = t[3] = 0;
    }
  }

  const unsigned char* bytes_;
  size_t size_;
  size_t at_ = 0;
  QSize full_, scaled_;
  QRect clip_;
  bool wholeStream_;

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool alpha_ = false, direct_ = false, interlaced_ = false;
  int wide_ = 0;
  Side xs_, ys_;
  std::vector<unsigned char> row_;
  std::vector<uint16_t> sums16_;
  std::vector<uint32_t> sums32_;
  std::vector<uint64_t> sums64_;
  QImage out_;
};

}  // namespace

QImage readScaledPng(const QByteArray& png, const QSize& full, const QSize& scaled, const QRect& clip, bool wholeStream) {
  if (full.isEmpty() || scaled.isEmpty() || scaled.width() > full.width() || scaled.height() > full.height())
    return QImage();
  const QRect all(QPoint(0, 0), scaled);
  const QRect part = clip.isEmpty() ? all : clip;
  if (!all.contains(part)) return QImage();
  Reader reader(png, full, scaled, part, wholeStream);
  return reader.run();
}

bool isPng(const QByteArray& bytes) {
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.constData(), kSignature, 8) == 0;
}

QSize pngSize(const QByteArray& png) {
  // The header chunk comes first, 13 bytes long: nothing after it is read.
  if (!isPng(png) || png.size() < 33) return QSize();
  const auto* b = reinterpret_cast<const unsigned char*>(png.constData());
  const auto word = [b](int at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
  };
  if (word(8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return QSize();
  if (uint32_t(crc32(crc32(0, nullptr, 0), b + 12, 17)) != word(29)) return QSize();
  const uint32_t w = word(16), h = word(20);
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return QSize();
  return QSize(int(w), int(h));
}

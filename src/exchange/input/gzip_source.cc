#include "exchange/input/gzip_source.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "exchange/export_record.h"

namespace rankfreq::exchange {

namespace {
constexpr size_t kInputBlock = 256 << 10;
}  // namespace

// ISA-L's inflater: it reads the gzip header and checks the trailer's CRC and
// length itself; a new member needs a reset.
struct GzipSource::State {
  inflate_state inflater;
  void start() {
    isal_inflate_init(&inflater);
    inflater.crc_flag = ISAL_GZIP;
  }
};

bool looksLikeGzip(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F && static_cast<unsigned char>(head[1]) == 0x8B;
}

GzipSource::GzipSource(ByteSource& compressed, std::string_view head)
    : compressed_(compressed), state_(std::make_unique<State>()), input_(kInputBlock) {
  state_->start();
  std::memcpy(input_.data(), head.data(), head.size());
  state_->inflater.next_in = input_.data();
  state_->inflater.avail_in = static_cast<uint32_t>(head.size());
}

GzipSource::~GzipSource() = default;

void GzipSource::damaged() {
  done_ = true;
  throw InputError{Fault::DamagedGzip, 0};
}

size_t GzipSource::read(char* into, size_t capacity) {
  if (done_ || capacity == 0) return 0;
  inflate_state& s = state_->inflater;
  const uint32_t room = static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX));
  s.next_out = reinterpret_cast<uint8_t*>(into);
  s.avail_out = room;
  // Inflate until something came out or the content is over: a reader takes
  // 0 bytes for the end.
  while (s.avail_out == room) {
    if (s.avail_in == 0 && !compressedDone_) {
      const size_t n = compressed_.read(reinterpret_cast<char*>(input_.data()), input_.size());
      if (n == 0) compressedDone_ = true;
      s.next_in = input_.data();
      s.avail_in = static_cast<uint32_t>(n);
    }
    if (s.avail_in == 0) {
      // The compressed bytes are over: the end of the content only right
      // after a member's trailer.
      if (betweenMembers_) {
        done_ = true;
        break;
      }
      damaged();
    }
    if (betweenMembers_) {
      // What follows a member must be another one.
      uint8_t* next = s.next_in;
      const uint32_t left = s.avail_in;
      uint8_t* out = s.next_out;
      const uint32_t outLeft = s.avail_out;
      state_->start();
      s.next_in = next;
      s.avail_in = left;
      s.next_out = out;
      s.avail_out = outLeft;
      betweenMembers_ = false;
    }
    const uint32_t outBefore = s.avail_out;
    const uint32_t inBefore = s.avail_in;
    if (isal_inflate(&s) != ISAL_DECOMP_OK) damaged();
    if (s.block_state == ISAL_BLOCK_FINISH) {
      betweenMembers_ = true;
    } else if (s.avail_out == outBefore && s.avail_in == inBefore && s.avail_in > 0) {
      damaged();  // no progress with input left: nothing more can come of it
    }
  }
  return room - s.avail_out;
}

}  // namespace rankfreq::exchange

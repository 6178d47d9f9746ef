// Reassembling a 5 MB payload from its datagrams, against a baseline that
// decodes the same datagrams and appends them into a buffer sized at once.
#include <benchmark/benchmark.h>

#include <QtCore/QVector>

#include <cstring>
#include <random>

#include "board/classroom/classroom/classroom_protocol.h"
#include "board/classroom/classroom/reassembler.h"

using namespace classroom;

namespace {

constexpr int kPayload = 5 * 1000 * 1000;

// Built once on first use: 5,000,000 bytes from a generator seeded with 5, so every run splits the
// same data into one First part, Middle parts and one Last part.
const QVector<QByteArray>& datagrams() {
  static const QVector<QByteArray> all = [] {
    QByteArray payload(kPayload, Qt::Uninitialized);
    std::mt19937 gen(5);
    for (char& c : payload) c = char(gen());
    QVector<QByteArray> out;
    QByteArray packet;
    // The First part passes the whole length where each later part passes its offset into the
    // payload.
    writePacket(packet, PacketPart::First, PacketKind::Page, PacketAction::Send, kPayload, 1, payload.constData(),
                kPartSize);
    out.append(packet);
    int offset = kPartSize;
    // The loop stops while at least one more part remains, so the Last part takes kPayload -
    // offset bytes, at most kPartSize and never empty.
    for (; offset + kPartSize < kPayload; offset += kPartSize) {
      writePacket(packet, PacketPart::Middle, PacketKind::Page, PacketAction::Send, offset, 1,
                  payload.constData() + offset, kPartSize);
      out.append(packet);
    }
    writePacket(packet, PacketPart::Last, PacketKind::Page, PacketAction::Send, offset, 1,
                payload.constData() + offset, kPayload - offset);
    out.append(packet);
    return out;
  }();
  return all;
}

const QHostAddress kSource(QStringLiteral("127.0.0.2"));

void BM_ReassembleFiveMegabytes(benchmark::State& state) {
  const auto& all = datagrams();
  for (auto _ : state) {
    // A fresh reassembler each iteration, so its buffer grows from empty every time; `done` keeps
    // only the last feed's result.
    Reassembler r;
    std::optional<ReceivedPayload> done;
    for (const QByteArray& d : all) {
      const ClassroomDatagram decoded = decodeDatagram(d, kSource);
      done = r.feed(QStringLiteral("127.0.0.2"), decoded.packet);
    }
    if (!done || done->bytes.size() != kPayload) state.SkipWithError("not reassembled");
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
}
// Nine repetitions, reporting only their aggregates.
BENCHMARK(BM_ReassembleFiveMegabytes)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_BaselineDecodeIntoPresizedBuffer(benchmark::State& state) {
  const auto& all = datagrams();
  for (auto _ : state) {
    // Sized once up front, so this loop pays only for decoding and copying, the cost the
    // reassembler is measured against.
    QByteArray buffer(kPayload, Qt::Uninitialized);
    qint64 at = 0;
    for (const QByteArray& d : all) {
      const ClassroomDatagram decoded = decodeDatagram(d, kSource);
      std::memcpy(buffer.data() + at, decoded.packet.bytes.constData(), size_t(decoded.packet.bytes.size()));
      at += decoded.packet.bytes.size();
    }
    // The copied parts must add up to exactly the payload length.
    if (at != kPayload) state.SkipWithError("short");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_BaselineDecodeIntoPresizedBuffer)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

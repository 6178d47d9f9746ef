// One run of received classroom datagrams, as the fuzz target and the seed
// test feed them: the input holds datagrams, each as a source byte (which
// picks 127.0.0.1 to 127.0.0.4), a big-endian 16-bit length and the bytes.
// Each goes through the decoder, the reassembler and the payload readers.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <cstddef>
#include <cstdint>

#include "board/classroom/classroom/classroom_payload.h"
#include "board/classroom/classroom/classroom_protocol.h"
#include "board/classroom/classroom/fuzz/length_records.h"
#include "board/classroom/classroom/reassembler.h"
#include "board/objects/object_factory.h"
#include "board/scene/page_scene.h"

namespace classroomfuzz {

struct RunResult {
  int datagrams = 0;
  int decoded = 0;
  int payloads = 0;
  int applied = 0;
};

inline QByteArray frame(quint8 source, const QByteArray& datagram) { return lengthRecord(source, datagram); }

inline RunResult runDatagrams(const uint8_t* data, size_t size, QGraphicsView* view,
                              classroom::Reassembler::Limits limits = {}) {
  RunResult result;
  qint64 now = 0;
  classroom::Reassembler reassembler(limits, [&now] { return now; });
  forEachLengthRecord(data, size, [&](quint8 tag, const QByteArray& bytes) {
    const int source = tag % 4;
    now += 10;
    ++result.datagrams;
    const QHostAddress from(quint32(0x7f000001u + quint32(source)));
    const classroom::ClassroomDatagram d = classroom::decodeDatagram(bytes, from);
    if (!d.valid) return;
    ++result.decoded;
    if (d.code != classroom::ClassroomCode::BoardData) return;
    auto payload = reassembler.feed(d.source.toString(), d.packet);
    if (!payload) return;
    ++result.payloads;
    if (payload->kind == classroom::PacketKind::Object) {
      if (BaseObject* object = classroom::objectFromPayload(payload->bytes, payload->id)) {
        ++result.applied;
        deleteObjectTree(object);
      }
    } else if (PageScene* page = classroom::pageFromPayload(payload->bytes, payload->id, view)) {
      ++result.applied;
      delete page;
    }
  });
  return result;
}

}  // namespace classroomfuzz

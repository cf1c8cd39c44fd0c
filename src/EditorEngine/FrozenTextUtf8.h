#pragma once

#include "EditorEngine/TextBuffer.h"

#include <QByteArrayView>

#include <functional>
#include <optional>

namespace kestrova::frozenutf8 {

// A frozen text's UTF-8 made a chunk at a time, for a writer that must not hold the whole of it (a
// save of a huge file): the chunks go to the sink as they are made, and only one is held.

// How many bytes the text takes in UTF-8, counted without making them; none when it holds a lone
// surrogate, which has no UTF-8 form.
std::optional<qint64> size(const FrozenText& text);

// The bytes `FrozenText::toUtf8(prefix)` makes, handed to `sink` in order, a chunk of at most
// `chunkBytes` (at least 4) at a time; no character is cut between two chunks. False when `sink`
// answered false (nothing more is made) or the text holds a lone surrogate (the chunks before it
// were handed on; `size` tells that beforehand).
inline constexpr qsizetype kChunkBytes = qsizetype(4) << 20;
using Sink = std::function<bool(QByteArrayView)>;
bool write(const FrozenText& text, QByteArrayView prefix, const Sink& sink, qsizetype chunkBytes = kChunkBytes);

} // namespace kestrova::frozenutf8

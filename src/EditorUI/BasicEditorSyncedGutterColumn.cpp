/*
 * Frames a gutter column in a widget of fixed size and hands it each render's values, together
 * with the scroll bridge it follows.
 */
#include "EditorUI/BasicEditorSyncedGutterColumn.h"

#include "EditorUI/BasicEditorGutterColumn.h"

#include <cmath>

namespace kestrova {

BasicEditorSyncedGutterColumn::BasicEditorSyncedGutterColumn(QWidget* parent)
    : QWidget(parent)
    , m_column(new BasicEditorGutterColumn({}, this))
{
}

void BasicEditorSyncedGutterColumn::setValues(Values values)
{
    // Rounded up, so that a fraction of a pixel is not cut off: 40.2 gives 41. The column itself
    // gets the unrounded width.
    const int width = int(std::ceil(std::max(values.width, 0.0)));
    const int height = int(std::ceil(std::max(values.minimumHeight, 0.0)));
    setFixedSize(width, height);

    BasicEditorGutterColumnValues column;
    column.lineNumbers = std::move(values.lineNumbers);
    column.rowHeights = std::move(values.rowHeights);
    column.width = values.width;
    column.minimumHeight = values.minimumHeight;
    column.itemsByLine = std::move(values.itemsByLine);
    column.theme = values.theme;
    // The offset as it is now, or 0 without a bridge; the bridge goes along as the source of later
    // offsets.
    column.viewportOffset = values.scrollBridge ? values.scrollBridge->verticalOffset() : 0;
    column.drawsViewportOnly = true;
    column.viewportOffsetSource = values.scrollBridge;
    column.onToggleFold = std::move(values.onToggleFold);
    m_column->setValues(std::move(column));
    // Top-leading in the frame; whatever reaches past it is clipped by this widget.
    m_column->setGeometry(0, 0, width, std::max(height, m_column->sizeHint().height()));
}

} // namespace kestrova

#pragma once

#include "EditorUI/BasicEditorRenderSnapshot.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/GutterItem.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace kestrova {

class BasicEditorGutterColumn;

// The content view's gutter: a gutter column drawing only the visible rows, kept in step with the
// text's vertical scrolling through the content view's scroll bridge, so that scrolling moves the
// gutter at once without a new render. Framed `width` × `minimumHeight` and clipped to it.
class BasicEditorSyncedGutterColumn final : public QWidget {
    Q_OBJECT
public:
    struct Values {
        std::shared_ptr<BasicEditorScrollBridge> scrollBridge;
        BasicEditorShownLines lineNumbers;
        // One per line of the layout, indexed by line number - 1; empty when every row is 18 high.
        QList<double> rowHeights;
        double width = 0;
        // The height of the editor area.
        double minimumHeight = 0;
        QHash<qint64, QList<GutterItem>> itemsByLine;
        EditorThemePalette theme;
        std::function<void(qint64)> onToggleFold;
    };

    explicit BasicEditorSyncedGutterColumn(QWidget* parent = nullptr);

    void setValues(Values values);
    BasicEditorGutterColumn* column() const { return m_column; }

private:
    BasicEditorGutterColumn* m_column;
};

} // namespace kestrova

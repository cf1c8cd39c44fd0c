#pragma once

#include "EditorEngine/EditorContext.h"
#include "EditorEngine/EditorContributorResult.h"

#include "EditorDomain/EditorKeyEvent.h"

#include <QString>

#include <utility>

namespace kestrova {

// One layer of the engine's key handling: looks at a key press with the current text, selection
// and mode, and answers with commands, passes the key on, or swallows it. Contributors of higher
// priority are asked first. `handle` is not const: a contributor may keep state between keys.
class EditorContributor {
public:
    virtual ~EditorContributor() = default;

    virtual QString id() const = 0;
    virtual qint64 priority() const = 0;
    virtual EditorContributorResult handle(const EditorKeyEvent& key, const EditorContext& context) = 0;
};

// The contributors of plain text, markdown and the language server: places for key handling of
// their own, which for now let every key pass.
class PlainTextContributor final : public EditorContributor {
public:
    explicit PlainTextContributor(QString id = QStringLiteral("plain-text"), qint64 priority = 0)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    EditorContributorResult handle(const EditorKeyEvent&, const EditorContext&) override
    {
        return EditorContributorResult::ignored();
    }

    bool operator==(const PlainTextContributor&) const = default;

private:
    QString m_id;
    qint64 m_priority;
};

class MarkdownContributor final : public EditorContributor {
public:
    explicit MarkdownContributor(QString id = QStringLiteral("markdown"), qint64 priority = 10)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    EditorContributorResult handle(const EditorKeyEvent&, const EditorContext&) override
    {
        return EditorContributorResult::ignored();
    }

    bool operator==(const MarkdownContributor&) const = default;

private:
    QString m_id;
    qint64 m_priority;
};

class LSPContributor final : public EditorContributor {
public:
    explicit LSPContributor(QString id = QStringLiteral("lsp"), qint64 priority = 20)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    EditorContributorResult handle(const EditorKeyEvent&, const EditorContext&) override
    {
        return EditorContributorResult::ignored();
    }

    bool operator==(const LSPContributor&) const = default;

private:
    QString m_id;
    qint64 m_priority;
};

} // namespace kestrova

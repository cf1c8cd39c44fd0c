#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrova::testing {

// A small language server in python3 whose behaviour is chosen by its first argument:
// - "well": answers initialize, completion (two items), definition, references and shutdown; after
//   didOpen and didChange it publishes one diagnostic per line holding "ERROR" (severity 1) or
//   "WARN" (severity 2), over that word; "workspace/configuration" is asked before initialize is
//   answered, and the answer is written to standard error;
// - "crash", "exit", "hang", "garbage", "killed": like "well" until the first completion request,
//   which makes it die of SIGSEGV, exit with status 2, never answer, write bytes that are no
//   message, or log an ordinary line and die of SIGKILL; "crash" and "exit" first say why on
//   standard error;
// - "slow": like "well", but answers completion only after a second;
// - "slow-start": like "well", but answers initialize only after a second;
// - "silent": reads everything and answers nothing, initialize included;
// - "noisy-killed": logs a line of complaint about another file at start, and dies of SIGKILL half a
//   second into the first completion request, after an ordinary line;
// - "start-failure": says "error: cannot find module 'server-core'" on standard error and exits 1;
// - "bad-edits": like "well", but completion answers items whose edits break the protocol's rules:
//   "reversed" (its range runs from the caret back to the file's start), "far" (on line 99999),
//   "overlapping" (an additional edit over its own), and ones that keep to them: "good" (inserted at
//   the caret, with "# head\n" added at the file's start), "sweeping" (inserted at the caret, with the
//   200 lines from two lines below it deleted) and "tidy" (inserted at the caret, with the first line's
//   nine characters replaced by "import os");
// - "lagging": like "well", but after each didChange it publishes the diagnostics of the text it had
//   before the change, with that text's version, as a server still busy with an older text does;
// - "messages": like "well", but once initialized it asks to show the warning "old compile flags"
//   and the information "ready", then asks for the workspace folders and writes the answer to
//   standard error ("folders: " and the JSON of the result);
// - "messages-crash": "messages", then dies like "crash" at the first completion request;
// - "emoji": for a document whose first line starts with a letter and a character of two UTF-16 units
//   (an emoji), every range it gives splits that character or names a place the text does not hold,
//   beside one around the whole character: its diagnostics ("inside the emoji" at characters 2-3,
//   "around the emoji" at 1-3, "beyond the text" on line 41, "beyond the line" past the second line's
//   end), a completion "smile" whose edit starts inside the emoji, a definition at 2-3 of "other.py"
//   beside the document, and references at 2-3 and 1-3 of the document and 2-3 of "other.py".
// With FAKE_LANGUAGE_SERVER_LOG set in its environment, every server appends the method of each
// message it reads to that file, one a line.
constexpr const char* kFakeLanguageServerScript = R"PY(
import json, os, signal, sys, time
mode = sys.argv[1]
out, inp = sys.stdout.buffer, sys.stdin.buffer

def say(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()

pending = []

log_path = os.environ.get("FAKE_LANGUAGE_SERVER_LOG")

def read_message():
    if pending:
        return pending.pop(0)
    message = read_incoming()
    if log_path and message is not None:
        with open(log_path, "a") as log:
            log.write(str(message.get("method")) + "\n")
    return message

def read_incoming():
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        c = inp.read(1)
        if not c:
            return None
        header += c
    length = 0
    for line in header.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(inp.read(length))

def send(message):
    body = json.dumps(message).encode()
    out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    out.flush()

def answer(message, result):
    send({"jsonrpc": "2.0", "id": message["id"], "result": result})

def publish(uri, text, version=None):
    diagnostics = []
    for number, line in enumerate(text.split("\n")):
        for word, severity in (("ERROR", 1), ("WARN", 2)):
            column = line.find(word)
            if column >= 0:
                diagnostics.append({"range": {"start": {"line": number, "character": column},
                                              "end": {"line": number, "character": column + len(word)}},
                                    "severity": severity, "message": word.lower() + " on line %d" % (number + 1)})
    params = {"uri": uri, "diagnostics": diagnostics}
    if version is not None:
        params["version"] = version
    send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": params})

if mode == "start-failure":
    say("error: cannot find module 'server-core'")
    sys.exit(1)

if mode == "noisy-killed":
    say("E[11:59:00.000] error: failed to index other.cpp")

while True:
    message = read_message()
    if message is None:
        break
    method = message.get("method")
    if method == "initialize":
        if mode == "silent":
            continue
        if mode == "slow-start":
            time.sleep(1)
        send({"jsonrpc": "2.0", "id": "cfg", "method": "workspace/configuration",
              "params": {"items": [{"section": "a"}, {"section": "b"}]}})
        reply = read_message()
        say("configuration answer: " + json.dumps(reply, sort_keys=True))
        answer(message, {"capabilities": {"completionProvider": {}, "definitionProvider": True,
                                          "referencesProvider": True, "textDocumentSync": 1}})
    elif method == "initialized" and mode in ("messages", "messages-crash"):
        for kind, text in ((2, "old compile flags"), (3, "ready")):
            send({"jsonrpc": "2.0", "method": "window/showMessage", "params": {"type": kind, "message": text}})
        send({"jsonrpc": "2.0", "id": "wf", "method": "workspace/workspaceFolders", "params": None})
        while True:
            reply = read_incoming()
            if reply is None or (reply.get("id") == "wf" and "method" not in reply):
                break
            pending.append(reply)
        say("folders: " + json.dumps(reply.get("result") if reply else None, sort_keys=True))
    elif mode == "emoji" and method in ("textDocument/didOpen", "textDocument/didChange"):
        def span(line, start, end):
            return {"start": {"line": line, "character": start}, "end": {"line": line, "character": end}}
        uri = message["params"]["textDocument"]["uri"]
        send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {"uri": uri, "diagnostics": [
            {"range": span(0, 2, 3), "severity": 1, "message": "inside the emoji"},
            {"range": span(0, 1, 3), "severity": 1, "message": "around the emoji"},
            {"range": span(40, 0, 2), "severity": 1, "message": "beyond the text"},
            {"range": span(1, 2, 30), "severity": 2, "message": "beyond the line"}]}})
    elif mode == "emoji" and method in ("textDocument/completion", "textDocument/definition", "textDocument/references"):
        uri = message["params"]["textDocument"]["uri"]
        other = uri.rsplit("/", 1)[0] + "/other.py"
        def at(where, start, end):
            return {"uri": where, "range": {"start": {"line": 0, "character": start}, "end": {"line": 0, "character": end}}}
        if method == "textDocument/completion":
            caret = message["params"]["position"]
            answer(message, {"isIncomplete": False, "items": [{"label": "smile", "textEdit": {
                "range": {"start": {"line": 0, "character": 2}, "end": caret}, "newText": "smile"}}]})
        elif method == "textDocument/definition":
            answer(message, [at(other, 2, 3)])
        else:
            answer(message, [at(uri, 2, 3), at(uri, 1, 3), at(other, 2, 3)])
    elif method == "textDocument/didOpen":
        document = message["params"]["textDocument"]
        known = (document["text"], document["version"])
        publish(document["uri"], document["text"], document["version"] if mode == "lagging" else None)
    elif method == "textDocument/didChange":
        document = message["params"]["textDocument"]
        text = message["params"]["contentChanges"][-1]["text"]
        if mode == "lagging":
            publish(document["uri"], known[0], known[1])
            known = (text, document["version"])
        else:
            publish(document["uri"], text)
    elif method == "textDocument/completion":
        if mode in ("crash", "messages-crash"):
            say("fatal: crashed while completing")
            os.kill(os.getpid(), signal.SIGSEGV)
        elif mode == "exit":
            say("fatal: out of patience")
            sys.exit(2)
        elif mode == "hang":
            continue
        elif mode == "slow":
            time.sleep(1)
        elif mode == "noisy-killed":
            time.sleep(0.5)
            say("I[12:00:00.000] <-- textDocument/completion(2)")
            os.kill(os.getpid(), signal.SIGKILL)
        elif mode == "killed":
            say("I[12:00:00.000] <-- textDocument/completion(2)")
            os.kill(os.getpid(), signal.SIGKILL)
        elif mode == "garbage":
            out.write(b"this is not a message\r\n\r\n")
            out.flush()
            continue
        if mode == "bad-edits":
            at = message["params"]["position"]
            line, column = at["line"], at["character"]
            def edit(start_line, start_column, end_line, end_column, text):
                return {"range": {"start": {"line": start_line, "character": start_column},
                                  "end": {"line": end_line, "character": end_column}}, "newText": text}
            answer(message, {"isIncomplete": False, "items": [
                {"label": "reversed", "sortText": "1", "textEdit": edit(line, column, 0, 0, "reversed")},
                {"label": "far", "sortText": "2", "textEdit": edit(99999, 0, 99999, 4, "far")},
                {"label": "overlapping", "sortText": "3", "textEdit": edit(line, column - 1, line, column, "overlapping"),
                 "additionalTextEdits": [edit(line, 0, line, column, "")]},
                {"label": "good", "sortText": "4", "textEdit": edit(line, column, line, column, "good"),
                 "additionalTextEdits": [edit(0, 0, 0, 0, "# head\n")]},
                {"label": "sweeping", "sortText": "5", "textEdit": edit(line, column, line, column, "sweeping"),
                 "additionalTextEdits": [edit(line + 2, 0, line + 202, 0, "")]},
                {"label": "tidy", "sortText": "6", "textEdit": edit(line, column, line, column, "tidy"),
                 "additionalTextEdits": [edit(0, 0, 0, 9, "import os")]}]})
            continue
        answer(message, {"isIncomplete": False, "items": [{"label": "beta", "sortText": "2"},
                                                          {"label": "alpha", "sortText": "1"}]})
    elif method in ("textDocument/definition", "textDocument/references"):
        uri = message["params"]["textDocument"]["uri"]
        answer(message, [{"uri": uri, "range": {"start": {"line": 0, "character": 0},
                                                "end": {"line": 0, "character": 1}}}])
    elif method == "shutdown":
        answer(message, None)
    elif method == "exit":
        sys.exit(0)
    elif "id" in message and method is not None:
        answer(message, None)
)PY";

// The script written into a private folder, with the command line that runs it.
class FakeLanguageServer {
public:
    FakeLanguageServer()
    {
        m_script = m_directory.filePath(QStringLiteral("fake_language_server.py"));
        QFile file(m_script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(kFakeLanguageServerScript);
        }
    }
    // The system interpreter: wrappers found on PATH may rewrite PATH themselves.
    static QString python()
    {
        return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStandardPaths::findExecutable(QStringLiteral("python3"));
    }
    const QString& script() const { return m_script; }
    QStringList arguments(const QString& mode) const { return {m_script, mode}; }

private:
    QTemporaryDir m_directory;
    QString m_script;
};

} // namespace kestrova::testing

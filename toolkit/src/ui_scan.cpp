#include "ui_scan.h"

#include <QByteArrayView>
#include <QChar>

namespace tk {

namespace {

// One tag of the .ui text; comments, declarations and CDATA are skipped.
struct Tag {
    qsizetype begin = 0, end = 0;  // from "<" to just after ">"
    bool closing = false, empty = false;
    QByteArrayView name;
};

// The tag at or after pos; false at the end of the text, and with pos set to
// -1 on text that does not scan as XML.
bool nextTag(QByteArrayView ui, qsizetype& pos, Tag& tag) {
    while (true) {
        const qsizetype open = ui.indexOf('<', pos);
        if (open < 0) return false;
        const QByteArrayView rest = ui.sliced(open);
        const auto skipTo = [&](QByteArrayView close) {
            const qsizetype at = ui.indexOf(close, open);
            pos = at < 0 ? -1 : at + close.size();
            return at >= 0;
        };
        if (rest.startsWith("<!--")) {
            if (!skipTo("-->")) return false;
        } else if (rest.startsWith("<![CDATA[")) {
            if (!skipTo("]]>")) return false;
        } else if (rest.startsWith("<?") || rest.startsWith("<!")) {
            if (!skipTo(">")) return false;
        } else {
            // Quoted attribute values may hold ">".
            char quote = 0;
            qsizetype i = open + 1;
            for (; i < ui.size(); ++i) {
                const char c = ui[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= ui.size()) {
                pos = -1;
                return false;
            }
            tag.begin = open;
            tag.end = i + 1;
            tag.closing = ui[open + 1] == '/';
            tag.empty = !tag.closing && ui[i - 1] == '/';
            qsizetype nameEnd = open + (tag.closing ? 2 : 1);
            const qsizetype nameBegin = nameEnd;
            while (nameEnd < i && !QChar::isSpace(uchar(ui[nameEnd])) && ui[nameEnd] != '/')
                ++nameEnd;
            tag.name = ui.sliced(nameBegin, nameEnd - nameBegin);
            pos = tag.end;
            return true;
        }
    }
}

// The value of the attribute name of a start tag, or an empty view.
QByteArrayView attribute(QByteArrayView tagText, QByteArrayView name) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = tagText.indexOf(name, from);
        if (at < 0) return {};
        from = at + name.size();
        if (!QChar::isSpace(uchar(tagText[at - 1]))) continue;
        qsizetype i = from;
        while (i < tagText.size() && QChar::isSpace(uchar(tagText[i]))) ++i;
        if (i >= tagText.size() || tagText[i] != '=') continue;
        ++i;
        while (i < tagText.size() && QChar::isSpace(uchar(tagText[i]))) ++i;
        if (i >= tagText.size() || (tagText[i] != '"' && tagText[i] != '\'')) return {};
        const qsizetype close = tagText.indexOf(tagText[i], i + 1);
        if (close < 0) return {};
        return tagText.sliced(i + 1, close - i - 1);
    }
}

}  // namespace

QByteArray splitDeferredPages(const QByteArray& ui, const QStringList& lazyStacks,
                              QList<DeferredPage>& pages) {
    struct Cut {
        qsizetype begin = 0, end = 0;
        QByteArray replacement;
    };
    QList<Cut> cuts;
    QList<DeferredPage> found;
    const QByteArrayView text(ui);
    qsizetype pos = 0;
    Tag tag;
    int depth = 0;
    struct Stack {
        int depth = 0;  // of the stack's element
        int current = 0, pageIndex = 0;
        qsizetype indexFrom = -1;  // inside its currentIndex property
    };
    QList<Stack> stacks;  // the lazy stacks being read, innermost last
    int pageDepth = -1;   // depth of a page being cut, or -1
    qsizetype keepFrom = -1;
    Cut cut;
    QString pageName;
    // The open elements' names: a closing tag must name the innermost one,
    // or what is cut would not be an element (and could grow when closed).
    QList<QByteArrayView> open;
    while (pos >= 0 && nextTag(text, pos, tag)) {
        const QByteArrayView tagText = text.sliced(tag.begin, tag.end - tag.begin);
        Stack* stack = stacks.isEmpty() ? nullptr : &stacks.last();
        if (!tag.closing) {
            if (!tag.empty) open.append(tag.name);
            ++depth;
            const bool inStack = stack && depth == stack->depth + 1;
            if (pageDepth >= 0) {
                // The page is built whole later; only its own properties stay.
                if (depth == pageDepth + 1 && (tag.name == "property" || tag.name == "attribute"))
                    keepFrom = tag.begin;
            } else if (inStack && tag.name == "property" &&
                       attribute(tagText, "name") == "currentIndex") {
                stack->indexFrom = tag.end;
            } else if (inStack && tag.name == "widget" && stack->pageIndex++ != stack->current &&
                       !tag.empty) {
                pageDepth = depth;
                cut = Cut{tag.begin, 0, tagText.toByteArray()};
                pageName = QString::fromUtf8(attribute(tagText, "name"));
            } else if (tag.name == "widget" && !tag.empty &&
                       lazyStacks.contains(QString::fromUtf8(attribute(tagText, "name")))) {
                stacks.append(Stack{depth, 0, 0, -1});
            }
            if (tag.empty) {
                if (keepFrom >= 0 && depth == pageDepth + 1) {
                    cut.replacement += text.sliced(keepFrom, tag.end - keepFrom);
                    keepFrom = -1;
                }
                --depth;
            }
            continue;
        }
        if (open.isEmpty() || open.last() != tag.name) return ui;
        open.removeLast();
        if (pageDepth >= 0 && depth == pageDepth + 1 && keepFrom >= 0) {
            cut.replacement += text.sliced(keepFrom, tag.end - keepFrom);
            keepFrom = -1;
        } else if (depth == pageDepth) {
            cut.end = tag.end;
            cut.replacement += "</widget>";
            const QByteArrayView element = text.sliced(cut.begin, cut.end - cut.begin);
            found.append(DeferredPage{
                pageName, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n" +
                              element.toByteArray() + "\n</ui>\n"});
            cuts.append(cut);
            pageDepth = -1;
        } else if (stack && stack->indexFrom >= 0 && depth == stack->depth + 1) {
            // <property name="currentIndex"><number>N</number></property>
            QByteArray number =
                text.sliced(stack->indexFrom, tag.begin - stack->indexFrom).toByteArray();
            number.replace("<number>", "").replace("</number>", "");
            bool ok = false;
            const int index = number.trimmed().toInt(&ok);
            if (ok) stack->current = index;
            stack->indexFrom = -1;
        } else if (stack && depth == stack->depth) {
            stacks.removeLast();
        }
        --depth;
    }
    if (pos < 0 || depth != 0) return ui;  // does not scan: leave it to the loader
    QByteArray out = ui;
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
        out.replace(it->begin, it->end - it->begin, it->replacement);
    pages = std::move(found);
    return out;
}

}  // namespace tk

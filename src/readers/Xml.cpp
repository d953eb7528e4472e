/*
 * Feeds a container's part to a QXmlStreamReader piece by piece and hands the tokens to the
 * caller's function, turning refusals into ENotNative. The parser and the depth count live across
 * pieces, so an element may be split between two of them.
 */
#include "readers/Xml.h"

#include "readers/NativeReader.h"

namespace readers {

void ParseXmlPart(office::WorkbookContainer& container, const QString& part,
                  const std::function<void(QXmlStreamReader&)>& token)
{
    QXmlStreamReader xml;
    int depth = 0;
    bool ended = false;
    auto pump = [&] {
        while (!ended) {
            const QXmlStreamReader::TokenType type = xml.readNext();
            switch (type) {
            case QXmlStreamReader::Invalid:
                // Only the data so far has run out: the next piece resumes the parsing here.
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return;
                throw ENotNative("the XML of " + part.toStdString() + " is not well formed");
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                throw ENotNative(part.toStdString() + " declares a DTD");
            case QXmlStreamReader::StartDocument:
                continue;
            case QXmlStreamReader::EndDocument:
                ended = true;
                return;
            case QXmlStreamReader::StartElement:
                // The root element is depth 1, so 128 levels pass and the 129th is refused.
                if (++depth > XmlBounds::kMaxDepth || xml.attributes().size() > XmlBounds::kMaxAttributes)
                    throw ENotNative(part.toStdString() + " is nested too deep or has too many attributes");
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
            token(xml);
        }
    };
    try {
        container.Read(part, [&](const char* data, qsizetype size) {
            xml.addData(QByteArray(data, size));
            pump();
        });
    } catch (const office::EContainerRefused& e) {
        throw ENotNative(e.what());
    }
    // Running out of data is no error inside pump, so a part cut short is caught only here.
    if (!ended)
        throw ENotNative(part.toStdString() + " ends early");
}

void AppendText(QString& to, QStringView text)
{
    // Checked before appending, so a refused text leaves the cell's text unchanged.
    if (to.size() + text.size() > XmlBounds::kMaxText)
        throw ENotNative("a cell's text is past the bound");
    to.append(text);
}

} // namespace readers

/*
 * Reads the catalogue XML into owned records: the compilation, each child of its "parts" element
 * as a part, and each child of a part's "tracks" element as a track, in document order. Each
 * record is built in a unique_ptr and gets a back pointer to its owner, so a throw part way frees
 * everything read so far. The other functions derive a track's folder, list label, file location
 * and scroll text from the track and its owners.
 */
#include "app/Catalogue.h"

#include "app/XmlLookup.h"
#include "render/TextEncoding.h"

namespace {

int indexOf(TiXmlElement* element) {
    // The error text carries describe(element), so a bad index points the reader at the exact
    // element.
    return toInt(attribute(element, "index"), "attribute 'index' of " + describe(element));
}

// Reads one track element; the caller owns the result from the start, so a throw part
// way leaves nothing behind.
std::unique_ptr<Track> readTrack(TiXmlElement* element, CompilationPart* part) {
    auto track = std::make_unique<Track>();
    track->part = part;
    track->index = indexOf(element);
    track->title = childText(element, "title");
    TiXmlElement* duration = firstChild(element, "duration");
    track->duration = toUnsigned(elementText(duration), "text of " + describe(duration));
    track->filename = childText(element, "filename");
    track->infofile = childText(element, "infofile");
    // The artist's name is the "name" child of the "artist" element, not that element's own text.
    track->artist = childText(firstChild(element, "artist"), "name");
    return track;
}

std::unique_ptr<CompilationPart> readPart(TiXmlElement* element, Compilation* compilation) {
    auto part = std::make_unique<CompilationPart>();
    part->compilation = compilation;
    part->index = indexOf(element);
    part->title = childText(element, "title");
    part->path = childText(element, "path");
    TiXmlElement* tracks = firstChild(element, "tracks");
    for (TiXmlNode* node = tracks->FirstChild(); node; node = node->NextSibling())
        part->tracks.push_back(readTrack(asElement(node), part.get()));
    return part;
}

} // namespace

std::unique_ptr<Compilation> readCompilation(const std::string& fileName) {
    bool ok = false;
    // Valid UTF-8 stays as it is; anything else was written as Latin-1. Converting the
    // whole file first lets TinyXML read every catalogue as UTF-8.
    const std::string text = readTextFile(fileName, ok);
    if (!ok)
        throw XmlError("Couldn't load " + fileName + ": the file cannot be opened or read");

    TiXmlDocument document;
    parseDocument(document, text, fileName);

    auto compilation = std::make_unique<Compilation>();
    TiXmlElement* root = firstChild(&document, "compilation");
    compilation->title = childText(root, "title");
    compilation->version = childText(root, "version");
    compilation->releaseDate = childText(root, "releasedate");
    compilation->path = childText(root, "path");
    TiXmlElement* parts = firstChild(root, "parts");
    for (TiXmlNode* node = parts->FirstChild(); node; node = node->NextSibling())
        compilation->parts.push_back(readPart(asElement(node), compilation.get()));
    return compilation;
}

std::string trackDirectory(const Track& track) {
    return track.part->compilation->path + "/" + track.part->path + "/";
}

std::string rowLabel(const Track& track) {
    // Only a one-digit index is padded: part 2 with track 7 gives "207", and part 2 with track 12
    // gives "212".
    std::string number = std::to_string(track.index);
    if (number.size() == 1)
        number = "0" + number;
    return std::to_string(track.part->index) + number + ". " + track.artist + " - " + track.title;
}

InsidePath locateTrackFile(const Track& track, const std::string& base, const std::string& name,
                           const std::string& diskFolder, std::FILE** file) {
    // The pointer is cleared first, so the Outside return below leaves the caller's pointer null.
    if (file)
        *file = nullptr;
    // Only the catalogue's own fields are checked here, because base and diskFolder come from the
    // caller. Any of these fields that starts with '/' refuses the whole path before it is joined.
    const std::string* fields[] = {&track.part->compilation->path, &track.part->path, &name};
    for (const std::string* field : fields)
        if (!field->empty() && (*field)[0] == '/')
            return InsidePath::Outside;
    return platformOpenInside(diskFolder, base + trackDirectory(track) + name, file);
}

InsidePath composeScrollText(Track& track, const std::string& infoBase, const std::string& diskFolder) {
    // The text is rebuilt from scratch on each call, so calling again never appends the
    // information twice.
    track.scrollText = track.artist + " - " + track.title;
    std::FILE* file = nullptr;
    const InsidePath where = locateTrackFile(track, infoBase, track.infofile, diskFolder, &file);
    if (where != InsidePath::File)
        return where;
    bool ok = false;
    const std::string info = readTextFile(file, ok);
    // A failed read keeps the artist and title alone, yet the function still reports File.
    if (ok)
        track.scrollText += "  * * *  " + info;
    return where;
}

<?php
// Upload a ZIP and see its entries through OpenZip: names, sizes and dates, each entry to
// download, and the whole archive to extract on the server.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

// Keeps an uploaded archive under a new identifier once OpenZip has read it.
function acceptUpload(array $upload): string
{
    $problems = [
        UPLOAD_ERR_INI_SIZE => 'The file is larger than this server takes (upload_max_filesize is '
            . ini_get('upload_max_filesize') . ').',
        UPLOAD_ERR_FORM_SIZE => 'The file is larger than the form allows.',
        UPLOAD_ERR_PARTIAL => 'The upload was cut short.',
        UPLOAD_ERR_NO_FILE => 'Choose a ZIP file first.',
    ];
    $error = $upload['error'] ?? UPLOAD_ERR_NO_FILE;
    if ($error !== UPLOAD_ERR_OK) {
        throw new InvalidArgumentException($problems[$error] ?? "The upload failed (error $error).");
    }
    $id = bin2hex(random_bytes(8));
    $path = dataDir('uploads') . "/$id.zip";
    if (!move_uploaded_file($upload['tmp_name'], $path)) {
        throw new RuntimeException('The upload could not be stored.');
    }
    try {
        Vorlanth\CreateObject('Vorlanth.OpenZip')->ReadZipFromFile($path);
    } catch (Throwable $error) {
        unlink($path);
        throw $error;
    }
    return $id;
}

if (($_SERVER['REQUEST_METHOD'] ?? 'GET') === 'POST' && empty($_FILES) && empty($_POST)) {
    $tooLarge = true;  // PHP drops a body beyond post_max_size
}
if (!empty($_FILES['archive'])) {
    try {
        header('Location: open.php?id=' . acceptUpload($_FILES['archive']), true, 303);
        exit;
    } catch (Throwable $uploadError) {
    }
}

pageStart('Open a ZIP', 'open.php');
if (isset($uploadError)) {
    errorBox($uploadError);
} elseif (isset($tooLarge)) {
    errorBox(new InvalidArgumentException('The upload is larger than this server takes '
        . '(post_max_size is ' . ini_get('post_max_size') . ').'));
}
echo '<form method="post" enctype="multipart/form-data" class="upload">',
     '<input type="file" name="archive" accept=".zip,application/zip" required> ',
     '<button type="submit">Upload and list</button> <small>at most ',
     e(ini_get('upload_max_filesize')), "</small></form>\n";

$id = uploadId($_GET['id'] ?? null);
if ($id !== null) {
    try {
        $reader = Vorlanth\CreateObject('Vorlanth.OpenZip');
        $reader->ReadZipFromFile(dataDir('uploads') . "/$id.zip");
        printf("<h2>%d entr%s</h2>\n", $reader->Count, $reader->Count === 1 ? 'y' : 'ies');
        echo '<table class="entries"><thead><tr><th>#</th><th>Name</th><th>Size</th>',
             "<th>Packed</th><th>Modified</th><th></th></tr></thead>\n<tbody>\n";
        for ($i = 0; $i < $reader->Count; ++$i) {
            $name = $reader->FileName($i);
            $modified = gmdate('Y-m-d H:i:s', Vorlanth\DateToTimestamp($reader->ModDateTime($i)));
            $link = str_ends_with($name, '/') ? '' : sprintf(
                '<a href="entry.php?id=%s&amp;index=%d">Download</a>', $id, $i);
            printf("<tr><td class=\"num\">%d</td><td>%s</td><td class=\"num\">%s</td>"
                   . "<td class=\"num\">%s</td><td>%s</td><td>%s</td></tr>\n",
                   $i, e($name), e(size($reader->UncompressedSize($i))),
                   e(size($reader->CompressedSize($i))), e($modified), $link);
        }
        echo "</tbody></table>\n",
             '<form method="post" action="extract.php"><input type="hidden" name="id" value="',
             e($id), '"><button type="submit">Extract on the server</button></form>', "\n";
    } catch (Throwable $error) {
        errorBox($error);
    }
}
pageEnd();

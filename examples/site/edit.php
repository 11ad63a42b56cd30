<?php
// An archive on the server's disk edited in place through OpenZip: add a file that this same
// site serves by its URL, append a sample file, delete an entry.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

// Every file of the sample folder relative to it, in name order.
function sampleFiles(): array
{
    $files = [];
    foreach (new RecursiveIteratorIterator(new RecursiveDirectoryIterator(
        samplesRoot(), FilesystemIterator::SKIP_DOTS)) as $file) {
        $files[] = substr($file->getPathname(), strlen(samplesRoot()) + 1);
    }
    sort($files);
    return $files;
}

// The edited archive; made afresh from the first two sample files when missing or on request.
function workArchive(bool $fresh): string
{
    $path = dataDir() . '/work.zip';
    if ($fresh || !is_file($path)) {
        $zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
        $zip->KeepPathInfo = true;
        $zip->PathRoot = samplesRoot();
        foreach (array_slice(sampleFiles(), 0, 2) as $file) {
            $zip->ZipAdd(samplesRoot() . "/$file");
        }
        $zip->SaveZip($path);
    }
    return $path;
}

// This site's own address, as the browser reached it.
function siteUrl(): string
{
    return 'http://' . ($_SERVER['HTTP_HOST'] ?? '127.0.0.1') . '/';
}

// Only addresses of this site are fetched: the demo is no proxy for the rest of the web.
function ownUrl(string $url): string
{
    $url = trim($url);
    if (!str_starts_with($url, siteUrl())) {
        throw new InvalidArgumentException('Only addresses of this site are added here: '
            . siteUrl() . '…');
    }
    return $url;
}

$action = $_POST['action'] ?? '';
$message = null;
$error = null;
try {
    $path = workArchive($action === 'reset');
    $reader = Vorlanth\CreateObject('Vorlanth.OpenZip');
    $reader->ReadZipFromFile($path);
    switch ($action) {
        case 'url':
            $url = ownUrl((string) ($_POST['url'] ?? ''));
            $reader->AddToFileFromURL($url, false, trim((string) ($_POST['name'] ?? '')));
            $message = "Added $url.";
            break;
        case 'file':
            $file = selectedFiles([(string) ($_POST['file'] ?? '')])[0];
            // The leading "/" is dropped before this root is compared, so it is given without.
            $reader->AddToFileFromDisk($file, true, ltrim(samplesRoot(), '/') . '/', '');
            $message = 'Appended ' . substr($file, strlen(samplesRoot()) + 1) . '.';
            break;
        case 'delete':
            $index = (int) ($_POST['index'] ?? -1);
            $name = $reader->FileName($index);
            $reader->DeleteFromFile($index);
            $message = "Deleted $name.";
            break;
        case 'reset':
            $message = 'The archive was made afresh.';
            break;
    }
} catch (Throwable $caught) {
    $error = $caught;
}

pageStart('Edit an archive', 'edit.php');
if ($error !== null) {
    errorBox($error);
} elseif ($message !== null) {
    echo '<p class="done">', e($message), "</p>\n";
}
if (isset($reader) && $reader->FileAvailable) {
    printf("<p>The archive <code>%s</code> holds %d entr%s.</p>\n", e($path), $reader->Count,
           $reader->Count === 1 ? 'y' : 'ies');
    echo '<table class="entries"><thead><tr><th>#</th><th>Name</th><th>Size</th><th>Modified</th>',
         "<th></th></tr></thead>\n<tbody>\n";
    for ($i = 0; $i < $reader->Count; ++$i) {
        printf('<tr><td class="num">%d</td><td>%s</td><td class="num">%s</td><td>%s</td><td>'
               . '<form method="post"><input type="hidden" name="action" value="delete">'
               . '<input type="hidden" name="index" value="%d"><button type="submit">Delete</button>'
               . "</form></td></tr>\n", $i, e($reader->FileName($i)),
               e(size($reader->UncompressedSize($i))),
               e(gmdate('Y-m-d H:i:s', Vorlanth\DateToTimestamp($reader->ModDateTime($i)))), $i);
    }
    echo "</tbody></table>\n";
}
echo '<form method="post" class="inline"><input type="hidden" name="action" value="url">',
     '<label>Add the file at <input type="url" name="url" size="40" value="',
     e(siteUrl() . 'assets/demo.css'), '"></label> <label>as <input type="text" name="name" ',
     'placeholder="(its own name)"></label> <button type="submit">Add URL</button></form>', "\n",
     '<form method="post" class="inline"><input type="hidden" name="action" value="file">',
     '<label>Append <select name="file">';
foreach (sampleFiles() as $sample) {
    echo '<option>', e($sample), '</option>';
}
echo '</select></label> <button type="submit">Append file</button></form>', "\n",
     '<form method="post" class="inline"><input type="hidden" name="action" value="reset">',
     '<button type="submit">Start again</button></form>', "\n";
pageEnd();

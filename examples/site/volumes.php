<?php
// The chosen sample files as a set of volumes: one build tells how many there are, and each
// link fetches one volume (each is built again; nothing is kept between requests).
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

$files = (array) ($_POST['files'] ?? $_GET['files'] ?? []);
$size = max(100, (int) ($_POST['size'] ?? $_GET['size'] ?? 100));

pageStart('Download in volumes', '');
try {
    $zip = archiveOf($files);
    $zip->SpanDisk = true;
    $zip->DiskSize = $size;
    $zip->ZipDiskData(1);  // one build: DiskCount now holds the number of volumes
    $count = $zip->DiskCount;
    printf("<p>%d file%s in %d volume%s of at most %d KB. Fetch every volume, then open the first.</p>\n",
           count($files), count($files) === 1 ? '' : 's', $count, $count === 1 ? '' : 's', $size);
    echo "<ol class=\"volumes\">\n";
    for ($disk = 1; $disk <= $count; ++$disk) {
        $query = http_build_query(['files' => $files, 'size' => $size, 'disk' => $disk]);
        printf("<li><a href=\"volume.php?%s\">samples%03d.zip</a></li>\n", e($query), $disk);
    }
    echo "</ol>\n";
} catch (Throwable $error) {
    errorBox($error);
}
echo '<p><a href="index.php">Back to the files</a></p>';
pageEnd();

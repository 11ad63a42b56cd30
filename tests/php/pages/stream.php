<?php
// Streams an archive of the files listed in ?files= (comma-separated paths) under ?name=.
// ?log=FILE records the size of every flush that reaches PHP's output buffers; ?before=TEXT is
// written first, and sent with its headers as well when ?sent is given.
$log = $_GET['log'] ?? null;
if ($log !== null) {
    ob_start(static function (string $buffer) use ($log): string {
        if ($buffer !== '') {
            file_put_contents($log, strlen($buffer) . "\n", FILE_APPEND);
        }
        return $buffer;
    });
}
if (isset($_GET['before'])) {
    echo $_GET['before'];
    if (isset($_GET['sent'])) {
        ob_flush();
        flush();
    }
}
$zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
foreach (array_filter(explode(',', $_GET['files'] ?? '')) as $file) {
    $zip->ZipAdd($file);
}
try {
    $zip->StreamZip($_GET['name'] ?? 'archive.zip');
} catch (Vorlanth\AutomationException $e) {
    echo "\nERROR|", $e->getCode(), '|', $e->getMessage(), '|', $e->getSource();
}

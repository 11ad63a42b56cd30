<?php
// Streams an archive of the files listed in ?files= (comma-separated paths) under ?name=, or
// with ?file= that one file as it is (StreamFile).
// ?log=FILE records the size of every flush that reaches PHP's output buffers; ?before=TEXT is
// written first, and sent with its headers as well when ?sent is given. ?handler=throw or exit
// installs an output handler that throws or exits once output reaches it.
// ?preset sets headers of the page's own first, which the download's must replace.
if (isset($_GET['preset'])) {
    header('Content-Type: text/html');
    header('Content-Disposition: inline; filename="page.html"');
    header('Content-Length: 3');
    header('X-Page: kept');
}
$log = $_GET['log'] ?? null;
$handler = $_GET['handler'] ?? null;
if ($handler !== null) {
    register_shutdown_function(static fn () => print("\nSHUTDOWN"));
    ob_start(static function (string $buffer) use ($handler): string {
        if ($buffer !== '' && $handler === 'throw') {
            throw new RuntimeException('the output handler refused');
        }
        if ($buffer !== '' && $handler === 'exit') {
            exit(0);
        }
        return $buffer;
    });
}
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
    if (isset($_GET['file'])) {
        $zip->StreamFile($_GET['file']);
    } else {
        $zip->StreamZip($_GET['name'] ?? 'archive.zip');
    }
} catch (Throwable $e) {
    echo "\nERROR|", get_class($e), '|', $e->getCode(), '|', $e->getMessage(), '|',
         $e instanceof Vorlanth\AutomationException ? $e->getSource() : '-';
}

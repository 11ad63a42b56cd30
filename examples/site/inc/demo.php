<?php
// What every page of the demo shares: its folders, the selection of sample files, the page
// frame and the error box. This file only defines; requesting it shows nothing.
declare(strict_types=1);

use Vorlanth\AutomationException;

// The folder whose files the demo lists and zips (VORLANTH_DEMO_FILES).
function samplesRoot(): string
{
    $root = getenv('VORLANTH_DEMO_FILES') ?: dirname(__DIR__, 3) . '/samples/site';
    $real = realpath($root);
    if ($real === false || !is_dir($real)) {
        throw new RuntimeException("The sample folder $root does not exist");
    }
    return $real;
}

// A writable folder outside the web root for uploads, extractions and the edited archive
// (VORLANTH_DEMO_DATA); made on first use.
function dataDir(string $sub = ''): string
{
    $dir = rtrim(getenv('VORLANTH_DEMO_DATA') ?: sys_get_temp_dir() . '/vorlanth-demo', '/');
    $dir .= $sub === '' ? '' : "/$sub";
    if (!is_dir($dir) && !mkdir($dir, 0770, true) && !is_dir($dir)) {
        throw new RuntimeException("Cannot create the data folder $dir");
    }
    return $dir;
}

// A folder of the samples named relative to their root ("" or "docs"); null for anything
// else, including ".." and links that lead out.

// The chosen files as full paths: each must be a file inside the sample folder.
function selectedFiles(array $names): array
{
    $root = samplesRoot();
    $files = [];
    foreach ($names as $name) {
        $path = is_string($name) ? realpath("$root/$name") : false;
        if ($path === false || !is_file($path) || !str_starts_with($path, "$root/")) {
            throw new InvalidArgumentException('Unknown file: ' . (is_string($name) ? $name : '?'));
        }
        $files[] = $path;
    }
    if ($files === []) {
        throw new InvalidArgumentException('Tick at least one file first.');
    }
    return $files;
}

// A MakeZip that stores the chosen files with their folders below the sample root.
function archiveOf(array $names): Vorlanth\Dispatch
{
    $files = selectedFiles($names);
    $zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
    $zip->KeepPathInfo = true;
    $zip->PathRoot = samplesRoot();
    $zip->Attachment = true;
    foreach ($files as $file) {
        $zip->ZipAdd($file);
    }
    return $zip;
}

// The identifier of an uploaded archive, or null when the text is none.
function uploadId(mixed $id): ?string
{
    return is_string($id) && preg_match('/^[0-9a-f]{16}$/', $id) ? $id : null;
}

function e(string|int|float $text): string
{
    return htmlspecialchars((string) $text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

// An unsigned 32-bit size as the objects hand it out (a signed number), in readable units.
function size(int $bytes): string
{
    $bytes = $bytes < 0 ? $bytes + 2 ** 32 : $bytes;
    foreach (['bytes', 'KB', 'MB'] as $i => $unit) {
        if ($bytes < 1024 || $unit === 'MB') {
            return $i === 0 ? "$bytes $unit" : sprintf('%.1f %s', $bytes, $unit);
        }
        $bytes /= 1024;
    }
    return '';
}

function pageStart(string $title, string $current): void
{
    $links = ['index.php' => 'Files', 'open.php' => 'Open a ZIP', 'edit.php' => 'Edit an archive'];
    header('Content-Type: text/html; charset=utf-8');
    echo "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n",
         '<meta name="viewport" content="width=device-width, initial-scale=1">', "\n",
         '<title>', e($title), " · Vorlanth demo</title>\n",
         '<link rel="stylesheet" href="assets/demo.css"><link rel="icon" href="data:,">',
         "\n</head>\n<body>\n",
         "<header><strong>Vorlanth</strong> <span>ZIP archives for page scripts</span><nav>";
    foreach ($links as $href => $label) {
        $class = $href === $current ? ' class="current"' : '';
        echo "<a href=\"$href\"$class>", e($label), '</a>';
    }
    echo "</nav></header>\n<main>\n<h1>", e($title), "</h1>\n";
}

function pageEnd(): void
{
    echo "</main>\n<footer>Served by PHP ", e(PHP_VERSION), ' with the vorlanth extension ',
         e(phpversion('vorlanth') ?: '?'), ".</footer>\n</body>\n</html>\n";
}

// The error box: an AutomationException with its message, source and status; any other
// failure with its message.
function errorBox(Throwable $error): void
{
    echo '<div class="error" role="alert"><strong>', e($error->getMessage()), '</strong>';
    if ($error instanceof AutomationException) {
        printf('<br><small>Source: %s · status 0x%08X (%d)</small>',
               e($error->getSource() === '' ? '(none)' : $error->getSource()),
               $error->getCode() & 0xFFFFFFFF, $error->getCode());
    }
    echo "</div>\n";
}

// For pages that answer with a download: a failure before the download began becomes a page
// with the error box (after the first byte the response is the download's).
function downloadOrError(string $title, callable $download): void
{
    try {
        $download();
    } catch (Throwable $error) {
        if (headers_sent()) {
            throw $error;
        }
        while (ob_get_level() > 0) {
            ob_end_clean();  // nothing of a download that did not start
        }
        header_remove();
        http_response_code($error instanceof InvalidArgumentException ? 400 : 500);
        pageStart($title, '');
        errorBox($error);
        echo '<p><a href="javascript:history.back()">Back</a></p>';
        pageEnd();
    }
}

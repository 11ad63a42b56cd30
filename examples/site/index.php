<?php
// The sample folder: each folder's files through MakeZip's FileList, sorted by name or date,
// with checkboxes to download the chosen ones as one archive or as volumes.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

$orders = ['name' => 0, 'name-desc' => 1, 'date' => 2, 'date-desc' => 3];
$sort = array_key_exists($_GET['sort'] ?? '', $orders) ? $_GET['sort'] : 'name';

// The sample root and its folders below it, relative to it, in name order.
function folders(string $root, string $relative = ''): array
{
    $found = [$relative];
    $path = $relative === '' ? $root : "$root/$relative";
    $names = array_filter(scandir($path), fn ($name) => $name[0] !== '.' && is_dir("$path/$name"));
    natcasesort($names);
    foreach ($names as $name) {
        $found = array_merge($found, folders($root, ltrim("$relative/$name", '/')));
    }
    return $found;
}

function sortLink(string $column, string $label, string $sort): string
{
    $next = $sort === $column ? "$column-desc" : $column;
    $mark = $sort === $column ? ' ▲' : ($sort === "$column-desc" ? ' ▼' : '');
    return '<a href="?sort=' . $next . "\">$label$mark</a>";
}

pageStart('Files', 'index.php');
try {
    $root = samplesRoot();
    $zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
    $zip->DirSortType = $orders[$sort];

    echo '<form method="post" action="download.php">', "\n",
         '<table class="files"><thead><tr><th><input type="checkbox" id="all" title="Tick all"',
         ' onclick="for (const box of document.querySelectorAll(\'.pick\')) box.checked = this.checked">',
         '</th><th>', sortLink('name', 'Name', $sort), '</th><th class="num">Size</th><th>',
         sortLink('date', 'Modified (UTC)', $sort), "</th></tr></thead>\n";
    foreach (folders($root) as $relative) {
        $folder = $relative === '' ? $root : "$root/$relative";
        $zip->DirName = $folder;  // lists the folder into the object's FileList
        if ($zip->FileList->Count === 0) {
            continue;
        }
        echo '<tbody><tr class="folder"><th colspan="4">', e(rtrim("samples/$relative", '/')), "</th></tr>\n";
        foreach ($zip->FileList as $name) {
            $value = ltrim("$relative/$name", '/');
            $id = 'f-' . md5($value);
            echo '<tr><td><input type="checkbox" class="pick" name="files[]" value="', e($value),
                 '" id="', $id, '"></td><td><label for="', $id, '">', e($name),
                 '</label></td><td class="num">', e(size(filesize("$folder/$name"))), '</td><td>',
                 e(gmdate('Y-m-d H:i', filemtime("$folder/$name"))), "</td></tr>\n";
        }
        echo "</tbody>\n";
    }
    echo "</table>\n<p class=\"actions\">",
         '<button type="submit">Download as ZIP</button> ',
         '<button type="submit" formaction="volumes.php">Download in volumes</button> ',
         '<label>of <input type="number" name="size" value="100" min="100" step="50"> KB each</label>',
         "</p>\n</form>\n",
         '<p class="hint">The archive is built and streamed as you download it; its entries keep ',
         "their folders below <code>samples/</code> (KeepPathInfo and PathRoot).</p>\n";
} catch (Throwable $error) {
    errorBox($error);
}
pageEnd();

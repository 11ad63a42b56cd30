<?php
// The demo site end to end, as examples/run-demo serves it with PHP's built-in server: the
// listing, downloads checked by unzip, 7-Zip and Python, uploads, extraction and editing.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;

final class DemoTest extends TestCase
{
    private static BuiltInServer $server;
    private static string $samples;
    private static string $data;

    public static function setUpBeforeClass(): void
    {
        $dir = Env::scratchDir();
        self::$samples = "$dir/samples";
        self::$data = "$dir/data";
        mkdir(self::$samples . '/docs', 0777, true);
        mkdir(self::$samples . '/data', 0777, true);
        file_put_contents(self::$samples . '/docs/readme.txt', "Read me\n");
        file_put_contents(self::$samples . '/docs/Grüße.txt', "Grüße\n");
        file_put_contents(self::$samples . '/top.txt', "top\n");
        // Random bytes: the volumes of this one file are nearly its size.
        file_put_contents(self::$samples . '/data/random.bin', random_bytes(250 * 1024));
        touch(self::$samples . '/docs/readme.txt', gmmktime(10, 0, 0, 1, 2, 2020));
        touch(self::$samples . '/docs/Grüße.txt', gmmktime(10, 0, 0, 1, 1, 2020));
        self::$server = BuiltInServer::demo(['VORLANTH_DEMO_FILES' => self::$samples,
                                             'VORLANTH_DEMO_DATA' => self::$data]);
    }

    public static function tearDownAfterClass(): void
    {
        self::$server->stop();
    }

    protected function tearDown(): void
    {
        $this->assertStringNotContainsString('outlived the request', self::$server->logText());
    }

    // The checkbox values in the order the page lists them.
    private static function listed(string $query = ''): array
    {
        $page = fetch(self::$server->url("index.php$query"));
        preg_match_all('~name="files\[\]" value="([^"]+)"~', $page->body, $m);
        return array_map('html_entity_decode', $m[1]);
    }

    public function testTheListingShowsEveryFolderInTheChosenOrder(): void
    {
        $this->assertSame(['top.txt', 'data/random.bin', 'docs/Grüße.txt', 'docs/readme.txt'],
                          self::listed());
        $this->assertSame(['top.txt', 'data/random.bin', 'docs/readme.txt', 'docs/Grüße.txt'],
                          self::listed('?sort=name-desc'));
        $this->assertSame(['top.txt', 'data/random.bin', 'docs/Grüße.txt', 'docs/readme.txt'],
                          self::listed('?sort=date'));
        $this->assertSame(['top.txt', 'data/random.bin', 'docs/readme.txt', 'docs/Grüße.txt'],
                          self::listed('?sort=date-desc'));
    }

    public function testDownloadAsZipStreamsTheChosenFilesWithTheirFolders(): void
    {
        $response = fetch(self::$server->url('download.php'), [
            '--data-urlencode', 'files[]=docs/Grüße.txt', '--data-urlencode', 'files[]=top.txt']);

        $this->assertSame(200, $response->status);
        $this->assertSame('application/x-zip-compressed', $response->header('Content-Type'));
        $this->assertSame('attachment; filename="samples.zip"',
                          $response->header('Content-Disposition'));
        $this->assertSame((string) strlen($response->body), $response->header('Content-Length'));
        $this->assertSame(['docs/Grüße.txt', 'top.txt'], archiveNames($response->body));
    }

    public static function refusedSelections(): array
    {
        return [
            'nothing ticked' => ['', 'Tick at least one file first.'],
            'a path out of the samples' => ['files[]=../../etc/passwd', 'Unknown file: ../../etc/passwd'],
            'a folder' => ['files[]=docs', 'Unknown file: docs'],
        ];
    }

    /** @dataProvider refusedSelections */
    public function testABadSelectionGetsAnErrorPage(string $form, string $message): void
    {
        $response = fetch(self::$server->url('download.php'), ['--data', $form]);

        $this->assertSame(400, $response->status);
        $this->assertStringContainsString('text/html', (string) $response->header('Content-Type'));
        $this->assertStringContainsString(htmlspecialchars($message), $response->body);
    }

    public function testVolumesAreListedAndEachDownloadsAsOneVolumeOfTheSet(): void
    {
        $page = fetch(self::$server->url('volumes.php'), [
            '--data', 'files[]=data/random.bin&files[]=top.txt&size=100']);
        preg_match_all('~href="(volume\.php\?[^"]+)">(samples\d{3}\.zip)<~', $page->body, $links,
                       PREG_SET_ORDER);
        $this->assertCount(3, $links, $page->body);  // 250 KB of random bytes in 100 KB volumes

        $dir = Env::scratchDir();
        $volumes = [];
        foreach ($links as $i => [, $href, $name]) {
            $volume = fetch(self::$server->url(html_entity_decode($href)));
            $this->assertSame("attachment; filename=\"$name\"",
                              $volume->header('Content-Disposition'));
            $this->assertLessThanOrEqual(100 * 1024, strlen($volume->body));
            // Split names, the last one .zip, as 7-Zip reads a set.
            $split = $i + 1 === count($links) ? 'set.zip' : sprintf('set.z%02d', $i + 1);
            file_put_contents("$dir/$split", $volume->body);
            $volumes[] = "$dir/$split";
        }
        [$status, $out] = run([Env::tool('7zz'), 't', "$dir/set.zip"]);
        $this->assertSame(0, $status, $out);
        $this->assertStringContainsString('Everything is Ok', $out);
        [$status, $out] = run(array_merge([getenv('VORLANTH_BUILD_DIR') . '/vorlanth', 'test',
                                           '--volumes'], $volumes));
        $this->assertSame(0, $status, $out);
    }

    private function upload(string $bytes, string $name = 'upload.zip'): HttpResponse
    {
        $file = Env::scratchDir() . "/$name";
        file_put_contents($file, $bytes);
        return fetch(self::$server->url('open.php'), ['-L', '-F', "archive=@$file"]);
    }

    // An archive made by the component itself, of the given names and contents.
    private static function archive(array $files): string
    {
        $dir = Env::scratchDir();
        $zip = \Vorlanth\CreateObject('Vorlanth.MakeZip');
        foreach ($files as $name => $content) {
            file_put_contents("$dir/$name", $content);
            $zip->ZipAdd("$dir/$name");
        }
        return $zip->ZipData;
    }

    public function testAnUploadedZipIsListedItsEntriesDownloadAndItExtracts(): void
    {
        $content = random_bytes(5000);
        $page = $this->upload(self::archive(['a.txt' => 'alpha', 'b.bin' => $content]));

        $this->assertSame(200, $page->status);
        $this->assertStringContainsString('<h2>2 entries</h2>', $page->body);
        $this->assertStringContainsString('<td>b.bin</td><td class="num">4.9 KB</td>', $page->body);
        preg_match_all('~href="(entry\.php\?id=([0-9a-f]{16})&amp;index=(\d))"~', $page->body, $m);
        $this->assertSame(['0', '1'], $m[3]);
        $entry = fetch(self::$server->url(html_entity_decode($m[1][1])));
        $this->assertSame($content, $entry->body);
        $this->assertSame('attachment; filename="b.bin"', $entry->header('Content-Disposition'));

        $extracted = fetch(self::$server->url('extract.php'), ['--data', 'id=' . $m[2][0]]);
        $this->assertStringContainsString('<li>b.bin <small>4.9 KB</small></li>', $extracted->body);
        $this->assertSame($content, file_get_contents(self::$data . "/extracted/{$m[2][0]}/b.bin"));
    }

    public function testWhatIsNoZipIsRefusedWithTheReadersMessage(): void
    {
        $kept = count(glob(self::$data . '/uploads/*.zip') ?: []);
        $page = $this->upload(str_repeat('not a zip at all ', 100));

        $this->assertStringContainsString('<div class="error"', $page->body);
        $this->assertStringContainsString('Source: Vorlanth.OpenZip', $page->body);
        $this->assertCount($kept, glob(self::$data . '/uploads/*.zip') ?: [], 'it was not kept');
    }

    public function testAnUploadBeyondPhpsLimitIsRefused(): void
    {
        $page = $this->upload(str_repeat("\0", 21 * 1024 * 1024));

        $this->assertStringContainsString('larger than this server takes', $page->body);
    }

    public function testExtractionChecksTheTotalSizeFirst(): void
    {
        // 60 MB of zeros pack into a few dozen KB: the listing shows it, extraction refuses it.
        $page = $this->upload(self::archive(['zeros.bin' => str_repeat("\0", 60 * 1024 * 1024)]));
        preg_match('~name="id" value="([0-9a-f]{16})"~', $page->body, $m);

        $refused = fetch(self::$server->url('extract.php'), ['--data', "id=$m[1]"]);

        $this->assertStringContainsString('this demo extracts at most 2000 entries and 50.0 MB',
                                          $refused->body);
        $this->assertFileDoesNotExist(self::$data . "/extracted/$m[1]/zeros.bin");
    }

    public function testAnArchiveOnDiskIsEditedInPlace(): void
    {
        $post = fn (string $form) => fetch(self::$server->url('edit.php'), ['--data', $form]);
        $names = function (HttpResponse $page): array {
            preg_match_all('~<tr><td class="num">\d+</td><td>([^<]+)</td>~', $page->body, $m);
            return array_map('html_entity_decode', $m[1]);
        };

        // A fresh archive holds the first two sample files by name.
        $this->assertSame(['data/random.bin', 'docs/Grüße.txt'], $names($post('action=reset')));
        $css = self::$server->url('assets/demo.css');
        $added = $post('action=url&url=' . urlencode($css) . '&name=style.css');
        $this->assertSame(['data/random.bin', 'docs/Grüße.txt', 'style.css'], $names($added));
        $appended = $post('action=file&file=' . urlencode('docs/readme.txt'));
        $this->assertSame(['data/random.bin', 'docs/Grüße.txt', 'style.css', 'docs/readme.txt'],
                          $names($appended));
        $deleted = $post('action=delete&index=0');
        $this->assertSame(['docs/Grüße.txt', 'style.css', 'docs/readme.txt'], $names($deleted));

        $archive = file_get_contents(self::$data . '/work.zip');
        $this->assertSame(['docs/Grüße.txt', 'style.css', 'docs/readme.txt'],
                          archiveNames($archive));
        $this->assertStringContainsString('Only addresses of this site',
            $post('action=url&url=' . urlencode('http://example.invalid/x'))->body);
    }
}

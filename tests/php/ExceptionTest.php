<?php
// Every failure reaches the script as Vorlanth\AutomationException with the status as its code,
// the description as its message and the source.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use Vorlanth\AutomationException;

use function Vorlanth\CreateObject;
use function Vorlanth\PropertyPut;

final class ExceptionTest extends TestCase
{
    public static function failures(): array
    {
        $makeZip = 'Vorlanth.MakeZip';
        $openZip = 'Vorlanth.OpenZip';
        return [
            'member failure' => [$makeZip, fn ($o) => $o->ZipFile(3),
                -2147418113, 'Index out of range.', $makeZip],
            'member failure of OpenZip' => [$openZip, fn ($o) => $o->FileName(-1),
                -2147418113, 'Index out of range.', $openZip],
            'refusal before building' => [$makeZip, function ($o) {
                $o->SpanDisk = true;
                return $o->ZipData;
            }, -2147418113, 'Do not use ZipData when SpanDisk is true.', $makeZip],
            'unknown name' => [$makeZip, fn ($o) => $o->ZipAddd('x'),
                -2147352570, 'Unknown name: ZipAddd', $makeZip],
            'unknown property' => [$openZip, fn ($o) => $o->Size,
                -2147352570, 'Unknown name: Size', $openZip],
            'method read as a property' => [$makeZip, fn ($o) => $o->ZipClear,
                -2147352573, 'Member not found: ZipClear is not a property to read', $makeZip],
            'read-only property assigned' => [$makeZip, fn ($o) => $o->ZipFileCount = 3,
                -2147352573, 'Member not found: ZipFileCount cannot be assigned', $makeZip],
            'too many arguments' => [$makeZip, fn ($o) => $o->ZipAdd('a', 'b'),
                -2147352562, 'Invalid number of parameters: ZipAdd takes 1 argument, 2 given',
                $makeZip],
            'missing argument' => [$openZip, fn ($o) => $o->ExtractFileToDisk('x'),
                -2147352561, 'Parameter not optional: ExtractFileToDisk takes 2 arguments, 1 '
                . 'given', $openZip],
            'type mismatch' => [$makeZip, fn ($o) => $o->ZipFile('one'),
                -2147352571, 'Type mismatch: argument 1 of ZipFile', $makeZip],
            'mismatch of an assigned value' => [$makeZip, fn ($o) => PropertyPut($o, 'ZipFile', 0, []),
                -2147352571, 'Type mismatch: the value assigned to ZipFile', $makeZip],
            'overflow' => [$makeZip, fn ($o) => $o->ZipFile(1e12),
                -2147352566, 'Out of present range: argument 1 of ZipFile', $makeZip],
            'named arguments' => [$makeZip, fn ($o) => $o->ZipAdd(FileName: 'a'),
                -2147352572, 'Parameter not found: named arguments are not supported, pass them '
                . 'in order', $makeZip],
            'byte array expected' => [$openZip, fn ($o) => $o->ReadZipFromVariant(12),
                -2147418113, 'Invalid argument', $openZip],
            'no web request' => [$makeZip, fn ($o) => $o->StreamZipDisk('a.zip', 1),
                -2147418113, 'Do not use StreamZipDisk when SpanDisk is false.', $makeZip],
        ];
    }

    /** @dataProvider failures */
    public function testFailureArrivesWithStatusDescriptionAndSource(
        string $progId, callable $call, int $code, string $message, string $source): void
    {
        $object = CreateObject($progId);
        try {
            $call($object);
            $this->fail('no exception');
        } catch (AutomationException $e) {
            $this->assertSame([$code, $message, $source],
                              [$e->getCode(), $e->getMessage(), $e->getSource()]);
            $this->assertSame(__FILE__, $e->getFile());
            $this->assertInstanceOf(\Exception::class, $e);
        }
    }

    public function testTheStatusOfAnOrdinaryFailureIsEUnexpectedAsASigned32BitNumber(): void
    {
        try {
            CreateObject('Vorlanth.MakeZip')->AltName(0);
        } catch (AutomationException $e) {
            $this->assertSame(0x8000FFFF, $e->getCode() & 0xFFFFFFFF);
            $this->assertSame(-2147418113, $e->getCode());
            return;
        }
        $this->fail('no exception');
    }

    public function testAFailedLoadReportsTheReadersMessage(): void
    {
        $openZip = CreateObject('Vorlanth.OpenZip');
        $file = Env::scratchDir() . '/not-a-zip.zip';
        file_put_contents($file, str_repeat('not a zip ', 10));
        try {
            $openZip->ReadZipFromFile($file);
            $this->fail('no exception');
        } catch (AutomationException $e) {
            $this->assertSame(-2147418113, $e->getCode());
            $this->assertNotSame('', $e->getMessage());
            $this->assertSame('Vorlanth.OpenZip', $e->getSource());
        }
    }

    public function testAScriptCanConstructAndThrowItsOwn(): void
    {
        $e = new AutomationException('mine', 5);
        $this->assertSame('', $e->getSource());
        $this->assertSame(5, $e->getCode());
    }
}
